#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ServerControl;

// State and actions of the two onboarding screens (welcome, set-up). The screen index,
// the typed key and the eye setting belong to the flow, not to one screen, so they
// survive Back and Next.
class OnboardingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ServerControl* server READ server WRITE setServer NOTIFY serverChanged)
    Q_PROPERTY(
        int currentScreen READ currentScreen WRITE setCurrentScreen NOTIFY currentScreenChanged)
    Q_PROPERTY(int shownScreen READ shownScreen NOTIFY currentScreenChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(bool isAPIKeyVisible READ isAPIKeyVisible WRITE setIsAPIKeyVisible NOTIFY
                   isAPIKeyVisibleChanged)
    Q_PROPERTY(bool showingAPIKeyAlert READ showingAPIKeyAlert WRITE setShowingAPIKeyAlert NOTIFY
                   showingAPIKeyAlertChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool showsBack READ showsBack NOTIFY currentScreenChanged)
    Q_PROPERTY(QString forwardTitle READ forwardTitle NOTIFY currentScreenChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY canGoForwardChanged)
    Q_PROPERTY(QString eyeIcon READ eyeIcon NOTIFY isAPIKeyVisibleChanged)

public:
    static constexpr int screenCount = 2;

    explicit OnboardingModel(QObject* parent = nullptr);

    ServerControl* server() const { return m_server; }
    void setServer(ServerControl* server);

    int currentScreen() const { return m_currentScreen; }
    void setCurrentScreen(int screen);
    // 1 on the set-up screen, 0 (welcome) for any other index.
    int shownScreen() const { return m_currentScreen == 1 ? 1 : 0; }
    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString& key);
    bool isAPIKeyVisible() const { return m_isAPIKeyVisible; }
    void setIsAPIKeyVisible(bool visible);
    bool showingAPIKeyAlert() const { return m_showingAPIKeyAlert; }
    void setShowingAPIKeyAlert(bool showing);
    QString errorText() const { return m_errorText; }

    bool showsBack() const { return m_currentScreen > 0; }
    QString forwardTitle() const;
    bool canGoForward() const;
    QString eyeIcon() const;
    // Page indicator: a dot is lit when its index is at most the current screen.
    Q_INVOKABLE bool isDotActive(int index) const { return index <= m_currentScreen; }

    Q_INVOKABLE void back();
    // "Next" on the welcome screen; "Start Focusing" on the set-up screen.
    Q_INVOKABLE void forward();
    Q_INVOKABLE void toggleKeyVisibility();
    Q_INVOKABLE void openKeyPage();
    // The alert's "Start Using ORVNE".
    Q_INVOKABLE void finish();

Q_SIGNALS:
    void serverChanged();
    void currentScreenChanged();
    void apiKeyChanged();
    void isAPIKeyVisibleChanged();
    void showingAPIKeyAlertChanged();
    void errorTextChanged();
    void canGoForwardChanged();
    // The user finished onboarding; the root view shows the tabs.
    void finished();

private:
    void completeOnboarding();
    void setErrorText(const QString& text);

    QPointer<ServerControl> m_server;
    int m_currentScreen = 0;
    QString m_apiKey;
    bool m_isAPIKeyVisible = false;
    bool m_showingAPIKeyAlert = false;
    QString m_errorText;
};
