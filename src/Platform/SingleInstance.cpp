/*
 * Keeps one running copy per session through a name on the session bus. claim() first exports this
 * object's Activate slot and then asks for the name without queueing. The owner returns true and
 * turns each later Activate call into activationRequested. A later launch withdraws its object,
 * calls Activate on the owner and returns false. With no connection, or a bus that gives no valid
 * reply, the process counts as primary.
 */
#include "Platform/SingleInstance.h"

#include "Platform/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

SingleInstance::SingleInstance(QDBusConnection connection, const QString& serviceName,
                               QObject* parent)
    : QObject(parent), m_connection(std::move(connection)), m_serviceName(serviceName) {}

// Only a primary registered both the object and the name, so only a primary releases them.
SingleInstance::~SingleInstance() {
    if (m_primary) {
        m_connection.unregisterObject(QString::fromLatin1(objectPath));
        m_connection.unregisterService(m_serviceName);
    }
}

bool SingleInstance::claim() {
    if (!m_connection.isConnected()) {
        m_primary = true;
        return true;
    }
    // Register the object first so a caller that sees the name can reach it at once.
    m_connection.registerObject(QString::fromLatin1(objectPath), this,
                                QDBusConnection::ExportScriptableSlots);
    QDBusConnectionInterface* bus = m_connection.interface();
    const auto reply =
        bus->registerService(m_serviceName, QDBusConnectionInterface::DontQueueService,
                             QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_primary = true;
        return true;
    }
    m_connection.unregisterObject(QString::fromLatin1(objectPath));
    if (!reply.isValid()) {
        // The bus would not answer: run anyway rather than refuse to start.
        Log::line(
            QStringLiteral("⚠️ Could not claim the application name on the session bus: ") +
            reply.error().message());
        m_primary = true;
        return true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_serviceName, QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName),
        QStringLiteral("Activate"));
    // The reply is not read; the call blocks up to 5000 ms so the owner has been asked before this
    // launch returns.
    m_connection.call(call, QDBus::Block, 5000);
    m_primary = false;
    return false;
}

void SingleInstance::Activate() {
    Q_EMIT activationRequested();
}
