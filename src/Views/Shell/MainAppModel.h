#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The onboarding gate of the root view: onboarding until the stored flag
// hasCompletedOnboarding is set, then the tabs.
class MainAppModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isOnboardingComplete READ isOnboardingComplete WRITE setIsOnboardingComplete
                   NOTIFY isOnboardingCompleteChanged)

public:
    explicit MainAppModel(QObject* parent = nullptr);

    bool isOnboardingComplete() const { return m_isOnboardingComplete; }
    // A change to true also records the flag in the preferences and stores them; a change
    // to false only switches.
    void setIsOnboardingComplete(bool complete);

    // Whenever the shown content comes on screen: the stored flag decides again.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void isOnboardingCompleteChanged();

private:
    bool m_isOnboardingComplete = false;
};
