#pragma once

#include "Services/APIKeyEntry.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// State and actions of the two onboarding screens (welcome, set-up). The screen index,
// the typed key and the eye setting belong to the flow, not to one screen, so they
// survive Back and Next.
class OnboardingModel : public APIKeyEntry {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        int currentScreen READ currentScreen WRITE setCurrentScreen NOTIFY currentScreenChanged)
    Q_PROPERTY(int shownScreen READ shownScreen NOTIFY currentScreenChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool canContinueWithoutKey READ canContinueWithoutKey NOTIFY errorTextChanged)
    Q_PROPERTY(bool showsBack READ showsBack NOTIFY currentScreenChanged)
    Q_PROPERTY(QString forwardTitle READ forwardTitle NOTIFY currentScreenChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY canGoForwardChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY showingAPIKeyAlertChanged)

public:
    static constexpr int screenCount = 2;

    explicit OnboardingModel(QObject* parent = nullptr);

    int currentScreen() const { return m_currentScreen; }
    void setCurrentScreen(int screen);
    // 1 on the set-up screen, 0 (welcome) for any other index.
    int shownScreen() const { return m_currentScreen == 1 ? 1 : 0; }
    QString errorText() const { return m_errorText; }
    // After the keyring could not store the key, the user may go on without it.
    bool canContinueWithoutKey() const { return !m_errorText.isEmpty(); }

    bool showsBack() const { return m_currentScreen > 0; }
    QString forwardTitle() const;
    bool canGoForward() const;
    // The "Setup Complete" alert's message: whether the key was stored.
    QString alertMessage() const;
    // Page indicator: a dot is lit when its index is at most the current screen.
    Q_INVOKABLE bool isDotActive(int index) const { return index <= m_currentScreen; }

    Q_INVOKABLE void back();
    // "Next" on the welcome screen; "Start Focusing" on the set-up screen.
    Q_INVOKABLE void forward();
    // Finishes set-up without a stored key, once the keyring has failed to store it.
    Q_INVOKABLE void continueWithoutKey();
    // The alert's "Start Using ORVNE".
    Q_INVOKABLE void finish();

Q_SIGNALS:
    void currentScreenChanged();
    void errorTextChanged();
    void canGoForwardChanged();
    // The user finished onboarding; the root view shows the tabs.
    void finished();

private:
    void completeOnboarding();
    void markComplete(bool keyStored);
    void setErrorText(const QString& text);

    int m_currentScreen = 0;
    QString m_errorText;
    bool m_keyStored = false;
};
