#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class HistoryStore;
class QWindow;
class ServerControl;
class SessionViewModel;
class Updater;
Q_MOC_INCLUDE("Platform/Updater.h")
Q_MOC_INCLUDE("ViewModels/SessionViewModel.h")
Q_MOC_INCLUDE("Services/ServerControl.h")
Q_MOC_INCLUDE("Models/HistoryStore.h")

// The application delegate: starts the classification server when launching has
// finished, gives the first window its look and size, keeps the application running when
// the window closes, and stops the server when the application quits. It holds the
// session engine that the tab view hands to it.
class AppDelegate : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the application")
    Q_PROPERTY(SessionViewModel* sessionViewModel READ sessionViewModel WRITE setSessionViewModel
                   NOTIFY sessionViewModelChanged)

public:
    explicit AppDelegate(ServerControl* server, QObject* parent = nullptr);

    SessionViewModel* sessionViewModel() const;
    void setSessionViewModel(SessionViewModel* engine);

    // Starts the server (blocking), then styles the first of `windows`, if any.
    void applicationDidFinishLaunching(const QList<QWindow*>& windows);
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    // Stops the server and ends every child it launched, then `done`; runs while the
    // application quits.
    void applicationWillTerminate(std::function<void()> done = {});

    // A content area of 1000 by 700 below the menu bar, at least 800 by 600; no title text,
    // no maximise button, white, centred.
    static void styleWindow(QWindow* window);

Q_SIGNALS:
    void sessionViewModelChanged();

private:
    ServerControl* m_server;
    QPointer<SessionViewModel> m_sessionViewModel;
};

// The application: owns the delegate and the updater (started at once) and carries the
// menu commands. The screens reach it as the context property `app`.
class ORVNEApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the application")
    Q_PROPERTY(AppDelegate* appDelegate READ appDelegate CONSTANT)
    Q_PROPERTY(Updater* updater READ updater CONSTANT)
    Q_PROPERTY(ServerControl* server READ server CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    // Quit was chosen while finished sessions are kept unsaved: the window asks first.
    Q_PROPERTY(bool confirmingQuit READ confirmingQuit NOTIFY quitConfirmationChanged)
    Q_PROPERTY(QString quitConfirmationTitle READ quitConfirmationTitle CONSTANT)
    Q_PROPERTY(
        QString quitConfirmationText READ quitConfirmationText NOTIFY quitConfirmationChanged)

public:
    explicit ORVNEApp(ServerControl* server, QObject* parent = nullptr);

    AppDelegate* appDelegate() const { return m_delegate; }
    Updater* updater() const { return m_updater; }
    ServerControl* server() const { return m_server; }
    QString version() const;

    // "New Session": intentionally does nothing.
    Q_INVOKABLE void newSession() {}
    // "Check for Updates...".
    Q_INVOKABLE void checkForUpdates();
    // "Quit" (the menu, Ctrl+Q): asks first while finished sessions are kept unsaved
    // (confirmingQuit), else quitNow().
    Q_INVOKABLE void quit();
    // The orderly path, asking nothing (also SIGTERM and SIGINT). The windows go at once; the
    // event loop ends once the delegate has stopped the server.
    Q_INVOKABLE void quitNow();
    // The answers to the question: keep running; or quit once nothing is kept any more (after
    // the store was tried again), asking again while something still is.
    Q_INVOKABLE void cancelQuit();
    Q_INVOKABLE void quitOnceSaved();

    bool confirmingQuit() const { return m_confirmingQuit; }
    QString quitConfirmationTitle() const;
    QString quitConfirmationText() const;

    // The tab view's one session engine, made when the tab view is first built. It is
    // owned by the application and lives until the process ends.
    Q_INVOKABLE SessionViewModel* createSessionViewModel();
    int sessionViewModelsCreated() const { return m_enginesCreated; }
    // The tab view came on screen: no window tabbing, light appearance, the engine handed
    // to the delegate, and the date index of a stored history read once the store has been checked.
    Q_INVOKABLE void contentViewAppeared(SessionViewModel* engine);

    // The history of the application's store, opened on the first call (once the store has
    // been checked, or by the first Insights or History screen); the session engine saves
    // into the same store.
    Q_INVOKABLE HistoryStore* historyStore();

Q_SIGNALS:
    void quitConfirmationChanged();

private:
    // Finished sessions of the application's store kept in memory until they can be saved.
    static int keptSessions();
    void keptSessionsChanged();

    ServerControl* m_server;
    std::shared_ptr<HistoryStore> m_history;
    AppDelegate* m_delegate;
    Updater* m_updater;
    int m_enginesCreated = 0;
    bool m_quitting = false;
    bool m_confirmingQuit = false;
    bool m_quitOnceSaved = false;
};
