#pragma once

// Faults of the file system for the test program that links tests/support/FileSystemFaults.c:
// its definitions of renameat2, linkat, unlink, pwrite, pwrite64, ftruncate and fdatasync stand
// in front of the C library's for every call the program makes.
#ifdef __cplusplus
extern "C" {
#endif

// From now on, a rename that must not replace what stands at its target (renameat2 with flags)
// fails with `renameError`, and linkat with `linkError`, whenever either path contains `part`;
// 0 lets that call through. An empty `part` refuses nothing.
void fileSystemFaultsRefuse(const char* part, int renameError, int linkError);

// From now on, counts the calls that change a file under `folder` (an absolute path); right
// before the one numbered `change` (from 1), prints "stopped" on standard output and waits in
// it, as in every later one, for the program to be killed. 0 stops nowhere and counts nothing.
void fileSystemFaultsStopBefore(const char* folder, int change);

// The changes counted since fileSystemFaultsStopBefore().
int fileSystemFaultsChanges(void);

#ifdef __cplusplus
}
#endif
