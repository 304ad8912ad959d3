#include "Platform/SystemEvents.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>

namespace {
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

SystemEvents& SystemEvents::instance() {
    static QPointer<SystemEvents> s_instance;
    if (!s_instance)
        s_instance = new SystemEvents(QDBusConnection::systemBus(), QCoreApplication::instance());
    return *s_instance;
}

SystemEvents::SystemEvents(const QDBusConnection& systemBus, QObject* parent) : QObject(parent) {
    // Only logind itself may announce sleep and wake: the match names its bus name, so a
    // signal of the same shape from any other peer is ignored. Without a system bus there is
    // simply no wake event.
    if (systemBus.isConnected()) {
        QDBusConnection bus(systemBus);
        bus.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"),
                    this, SLOT(onPrepareForSleep(bool)));
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        Q_EMIT didBecomeActive();
                });
    }
}

void SystemEvents::onPrepareForSleep(bool start) {
    // true: about to sleep; false: just woke up.
    if (!start)
        Q_EMIT didWake();
}
