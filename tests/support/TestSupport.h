#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// True in a build with AddressSanitizer (gcc defines __SANITIZE_ADDRESS__, clang answers
// __has_feature), whose programs reserve terabytes of address space as they start.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool builtWithAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool builtWithAddressSanitizer = true;
#else
inline constexpr bool builtWithAddressSanitizer = false;
#endif
#else
inline constexpr bool builtWithAddressSanitizer = false;
#endif

// Points XDG_DATA_HOME at a fresh temporary folder for as long as it exists, so the
// store a test writes is its own and never the user's.
class ScopedDataHome {
public:
    ScopedDataHome();
    ~ScopedDataHome();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

// Path of a fixture program built from tests/fixtures/.
QString fixturePath(const QString& name);

// The stored history's rows (each entry's JSON text) in stored order, read straight from
// the store file (by default the standard store's).
QList<QByteArray> storedHistoryRows(const QString& filePath = QString());

// True when a socket without SO_REUSEADDR can be bound to 127.0.0.1 on `port`: false while
// anything holds the port, a connection in TIME_WAIT included.
bool plainLoopbackBindWorks(quint16 port);

// For suites that use the keyring or the session bus, or start, look for or end processes
// and ports: unless this program already runs in the private session of
// scripts/with-test-session, runs it again inside one (same arguments, same process), so
// that a suite started directly (ctest, a debugger) works, never reads, writes or deletes
// items of the user's own keyring, and sees and signals only the session's own processes
// and ports. Call it from the test class's static initMain(), before the application object
// exists.
void enterPrivateTestSession();
