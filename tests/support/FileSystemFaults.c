// Linked into a test program, these definitions stand in front of the C library's for every call
// the program makes (its own code, Qt's and SQLite's alike), so that a test can have the file
// system refuse a call, or stop the program right before a change to its files, to be killed
// there. Unless a test asks for either, each passes straight on to the C library.
#define _GNU_SOURCE
#include "FileSystemFaults.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char s_refusedPart[PATH_MAX];
static atomic_int s_renameError;
static atomic_int s_linkError;

static char s_folder[PATH_MAX];
static size_t s_folderLength;
static atomic_int s_stopBefore;
static atomic_int s_changes;
static atomic_flag s_said = ATOMIC_FLAG_INIT;

void fileSystemFaultsRefuse(const char* part, int renameError, int linkError) {
    snprintf(s_refusedPart, sizeof s_refusedPart, "%s", part ? part : "");
    atomic_store(&s_renameError, renameError);
    atomic_store(&s_linkError, linkError);
}

void fileSystemFaultsStopBefore(const char* folder, int change) {
    snprintf(s_folder, sizeof s_folder, "%s", folder);
    s_folderLength = strlen(s_folder);
    atomic_store(&s_changes, 0);
    atomic_store(&s_stopBefore, change);
}

int fileSystemFaultsChanges(void) {
    return atomic_load(&s_changes);
}

static void* next(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (!found)
        abort();
    return found;
}

static int refused(const char* path, atomic_int* error) {
    const int refusal = atomic_load(error);
    return refusal != 0 && s_refusedPart[0] != '\0' && path && strstr(path, s_refusedPart);
}

static int inFolder(const char* path) {
    return path && s_folderLength > 0 && strncmp(path, s_folder, s_folderLength) == 0 &&
           (path[s_folderLength] == '/' || path[s_folderLength] == '\0');
}

// A change to a file under the folder: the one to stop before says so on standard output, and it
// and every later one wait, never returning, for the test to kill the program.
static void change(const char* path) {
    if (atomic_load(&s_stopBefore) <= 0 || !inFolder(path))
        return;
    if (atomic_fetch_add(&s_changes, 1) + 1 < atomic_load(&s_stopBefore))
        return;
    if (!atomic_flag_test_and_set(&s_said)) {
        static const char said[] = "stopped\n";
        ssize_t (*write_)(int, const void*, size_t) = next("write");
        if (write_(STDOUT_FILENO, said, sizeof said - 1) < 0)
            abort();
    }
    for (;;)
        pause();
}

static void changeOf(int fd) {
    if (atomic_load(&s_stopBefore) <= 0)
        return;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return;
    path[length] = '\0';
    change(path);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    static int (*real)(int, const char*, int, const char*, unsigned);
    if (!real)
        real = next("renameat2");
    if (flags != 0 && (refused(from, &s_renameError) || refused(to, &s_renameError))) {
        errno = atomic_load(&s_renameError);
        return -1;
    }
    change(from);
    return real(fromFolder, from, toFolder, to, flags);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    static int (*real)(int, const char*, int, const char*, int);
    if (!real)
        real = next("linkat");
    if (refused(from, &s_linkError) || refused(to, &s_linkError)) {
        errno = atomic_load(&s_linkError);
        return -1;
    }
    change(to);
    return real(fromFolder, from, toFolder, to, flags);
}

int unlink(const char* path) {
    static int (*real)(const char*);
    if (!real)
        real = next("unlink");
    change(path);
    return real(path);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t at) {
    static ssize_t (*real)(int, const void*, size_t, off_t);
    if (!real)
        real = next("pwrite");
    changeOf(fd);
    return real(fd, bytes, count, at);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t at) {
    static ssize_t (*real)(int, const void*, size_t, off64_t);
    if (!real)
        real = next("pwrite64");
    changeOf(fd);
    return real(fd, bytes, count, at);
}

int ftruncate(int fd, off_t length) {
    static int (*real)(int, off_t);
    if (!real)
        real = next("ftruncate");
    changeOf(fd);
    return real(fd, length);
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (!real)
        real = next("fdatasync");
    changeOf(fd);
    return real(fd);
}
