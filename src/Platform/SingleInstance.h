#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// One running application per session: the first instance owns a name on the session
// bus; a later launch finds the name taken, asks the owner to show its window and exits.
// Without a session bus every launch runs on its own. Launches in other sessions on the same
// data store are kept apart by the store's lock (StoreLock).
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvne.app.Application")

public:
    static constexpr const char* defaultServiceName = "com.orvne.app";
    static constexpr const char* objectPath = "/com/orvne/app";
    static constexpr const char* interfaceName = "com.orvne.app.Application";

    explicit SingleInstance(QDBusConnection connection = QDBusConnection::sessionBus(),
                            const QString& serviceName = QString::fromLatin1(defaultServiceName),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process now owns the name (or no bus is there to ask); false when
    // another instance owns it, in which case that instance has been asked to show itself.
    bool claim();
    bool isPrimary() const { return m_primary; }

public Q_SLOTS:
    // Called over the bus by a later launch.
    Q_SCRIPTABLE void Activate();

Q_SIGNALS:
    void activationRequested();

private:
    QDBusConnection m_connection;
    QString m_serviceName;
    bool m_primary = false;
};
