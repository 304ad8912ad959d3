#pragma once

#include <QDBusConnection>
#include <QObject>

// Wake from sleep (logind on the system bus) and the application becoming active.
class SystemEvents : public QObject {
    Q_OBJECT
public:
    // logind PrepareForSleep(false) on the system bus + the QGuiApplication state.
    static SystemEvents& instance();
    // Tests: a private bus with a fake logind.
    explicit SystemEvents(const QDBusConnection& systemBus, QObject* parent = nullptr);

Q_SIGNALS:
    void didWake();
    void didBecomeActive();

private Q_SLOTS:
    void onPrepareForSleep(bool start);
};
