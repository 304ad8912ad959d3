/*
 * Runs a private session bus for a test. The constructor writes a bus configuration into a
 * temporary folder, starts dbus-daemon on it and keeps the address the daemon prints. connect()
 * opens named connections to that address, and the destructor closes them before stopping the
 * daemon. An empty address means some step failed, which isRunning() reports.
 */
#include "support/PrivateBus.h"

#include <QFile>

PrivateBus::PrivateBus() {
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    // If the configuration cannot be written, the daemon is never started and m_address stays
    // empty.
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(
        QStringLiteral(
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
            .arg(m_dir.path())
            .toUtf8());
    file.close();

    // --print-address makes the daemon write its address as its first line of output, and --nofork
    // keeps the daemon itself as the child that terminate() and kill() reach.
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    m_daemon.setArguments({QStringLiteral("--config-file=") + config,
                           QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    m_daemon.start();
    if (!m_daemon.waitForStarted(10000))
        return;
    // Waits until a whole line is buffered, each wait lasting up to 10 s. If output stops,
    // readLine returns what is there, possibly nothing.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    // Uses the unique names that connect() recorded, while the daemon still runs.
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
}

QDBusConnection PrivateBus::connect(const QString& name) {
    // The object's address in hex keeps names from two PrivateBus objects apart, for example
    // "client-7ffd1234". QDBusConnection hands back an existing connection when the name is
    // already in use.
    const QString unique = name + QLatin1Char('-') + QString::number(quintptr(this), 16);
    m_connections.append(unique);
    return QDBusConnection::connectToBus(m_address, unique);
}
