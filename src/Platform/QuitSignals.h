#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into quitRequested() on the main thread, so a signal quits the
// application through the same orderly path as the menu's Quit.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void quitRequested(int signalNumber);

private:
    void readSignal();
    QSocketNotifier* m_notifier = nullptr;
};
