/*
 * Process-level test setup. It covers a scoped XDG_DATA_HOME pointing at a temporary folder, paths
 * to fixtures, reading the history rows a store holds, a probe of whether a loopback port can be
 * bound, and a re-exec of the test program through a session script. ScopedDataHome calls
 * Defaults::resetStandard() after setting the variable and again before restoring it, so Defaults
 * is reset on both sides of the change.
 */
#include "support/TestSupport.h"

#include "Platform/Defaults.h"

#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

ScopedDataHome::ScopedDataHome()
    : m_previous(qgetenv("XDG_DATA_HOME")),
      m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
    Defaults::resetStandard();
}

ScopedDataHome::~ScopedDataHome() {
    Defaults::resetStandard();
    // A variable that was set, even to empty, is set again, and one that was unset is removed.
    if (m_hadPrevious)
        qputenv("XDG_DATA_HOME", m_previous);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString fixturePath(const QString& name) {
    return QStringLiteral(ORVNE_FIXTURE_DIR) + QLatin1Char('/') + name;
}

QList<QByteArray> storedHistoryRows(const QString& filePath) {
    // An empty path means the store at the standard path under the current data home.
    const QString path = filePath.isEmpty() ? Defaults::standardPath() : filePath;
    QList<QByteArray> rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    // Opens read-only. A missing file or table just yields no rows, and finalizing and closing
    // take null handles, so the cleanup below runs whether or not the open succeeded.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT entry FROM history ORDER BY position", -1, &statement,
                           nullptr) == SQLITE_OK) {
        // Rows come in position order as raw blob bytes.
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.append(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                                   sqlite3_column_bytes(statement, 0)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

bool plainLoopbackBindWorks(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

void enterPrivateTestSession() {
    // When ORVNE_IN_TEST_SESSION is 1, the program counts as already inside the session and runs
    // on.
    if (qEnvironmentVariable("ORVNE_IN_TEST_SESSION") == QLatin1String("1"))
        return;
    // This program with its own arguments, as the kernel has them.
    QFile commandLine(QStringLiteral("/proc/self/cmdline"));
    QList<QByteArray> arguments;
    if (commandLine.open(QIODevice::ReadOnly))
        arguments = commandLine.readAll().split('\0');
    // The kernel ends the command line with a NUL, so split leaves a trailing empty piece.
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    const QByteArray program = QFile::encodeName(QFile::symLinkTarget("/proc/self/exe"));
    if (arguments.isEmpty() || program.isEmpty()) {
        std::fprintf(stderr, "cannot read this program's own command line\n");
        std::_Exit(1);
    }
    // The first argument becomes the resolved executable path, so the script can run it wherever
    // it was started from.
    arguments[0] = program;
    const QByteArray script = ORVNE_SOURCE_DIR "/scripts/with-test-session";
    // The script becomes the new first argument, with the program and its arguments after it.
    arguments.prepend(script);
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(script.constData(), argv.data());
    // execv returns only on failure. _Exit then ends the process without running static
    // destructors or exit handlers.
    std::fprintf(stderr, "cannot run %s: %s\n", script.constData(), std::strerror(errno));
    std::_Exit(1);
}
