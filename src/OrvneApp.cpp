/*
 * Starts and stops the server and styles the first window through AppDelegate. ORVNEApp owns the
 * delegate and updater and runs the quit flow. quit() asks first while the history holds unsaved
 * sessions, and the screens answer with cancelQuit() or quitOnceSaved(). Each keptSessionsChanged
 * notification then re-checks the count and quits once it reaches zero. quitNow() hides the
 * windows and lets the delegate end the event loop after stopping the server. The history store is
 * opened lazily and owned here.
 */
#include "OrvneApp.h"

#include "Models/HistoryStore.h"
#include "Models/UserPreferences.h"
#include "Platform/Accessibility.h"
#include "Platform/AppAppearance.h"
#include "Platform/Defaults.h"
#include "Platform/Updater.h"
#include "Platform/WindowTitle.h"
#include "Services/ServerControl.h"
#include "ViewModels/SessionViewModel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>
#include <QtMath>

AppDelegate::AppDelegate(ServerControl* server, QObject* parent)
    : QObject(parent), m_server(server) {}

SessionViewModel* AppDelegate::sessionViewModel() const {
    return m_sessionViewModel;
}

void AppDelegate::setSessionViewModel(SessionViewModel* engine) {
    m_sessionViewModel = engine;
    Q_EMIT sessionViewModelChanged();
}

void AppDelegate::applicationDidFinishLaunching(const QList<QWindow*>& windows) {
    if (m_server)
        m_server->startServer();
    if (!windows.isEmpty())
        styleWindow(windows.first());
    AppAppearance::setRegularActivationPolicy();
}

void AppDelegate::applicationWillTerminate(std::function<void()> done) {
    // An empty callback is replaced, so the paths below can always call it.
    if (!done)
        done = [] {};
    if (m_server)
        m_server->stopForQuit(this, std::move(done));
    else
        QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
}

namespace {

// The height of the window's own bars around its content area (the in-window menu bar).
int barsHeight(QWindow* window) {
    int height = 0;
    // Reads the window's menuBar, header and footer properties, and counts only the bars that are
    // visible.
    for (const char* bar : {"menuBar", "header", "footer"}) {
        auto* item = window->property(bar).value<QQuickItem*>();
        if (item && item->isVisible())
            height += qCeil(qMax(item->height(), item->implicitHeight()));
    }
    return height;
}

} // namespace

void AppDelegate::styleWindow(QWindow* window) {
    if (auto* quickWindow = qobject_cast<QQuickWindow*>(window))
        quickWindow->setColor(Qt::white);
    // A normal decorated window without the maximise button; it still resizes freely.
    window->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                     Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                     Qt::WindowCloseButtonHint);
    WindowTitle::clear(window);
    // The sizes are those of the content area, below the menu bar.
    const int bars = barsHeight(window);
    // For example, a 25-pixel bar gives a minimum of 800 by 625 and a size of 1000 by 725.
    window->setMinimumSize(QSize(800, 600 + bars));
    window->resize(1000, 700 + bars);
    if (QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        // Centres on the available area. On a 1920 by 1080 screen a 1000 by 725 window goes to
        // (460, 178).
        window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

ORVNEApp::ORVNEApp(ServerControl* server, QObject* parent)
    : QObject(parent), m_server(server), m_delegate(new AppDelegate(server, this)),
      m_updater(new Updater(QStringLiteral(ORVNE_VERSION), this)) {
    Accessibility::install();
    m_updater->start();
    // Lets a change in the kept sessions re-check a pending quit confirmation.
    connect(&SessionNotifications::instance(), &SessionNotifications::keptSessionsChanged, this,
            &ORVNEApp::keptSessionsChanged);
}

QString ORVNEApp::version() const {
    return QStringLiteral(ORVNE_VERSION);
}

void ORVNEApp::checkForUpdates() {
    m_updater->checkForUpdates();
}

int ORVNEApp::keptSessions() {
    const auto history = HistoryStore::existing(Defaults::standardPath());
    // With no history in the standard store, nothing is kept, so the result is 0.
    return history ? history->heldSessions() : 0;
}

QString ORVNEApp::quitConfirmationTitle() const {
    return tr("Quit Without Saving?");
}

QString ORVNEApp::quitConfirmationText() const {
    const int kept = keptSessions();
    const auto history = HistoryStore::existing(Defaults::standardPath());
    const int inMemory = history ? history->heldOnlyInMemory() : 0;
    // This case covers sessions that are all kept beside the store. The next covers sessions that
    // are all only in memory, and the last a mix, where with kept 3 and inMemory 1 the text starts
    // "3 finished sessions".
    if (inMemory == 0)
        return kept == 1
                   ? tr("1 finished session has not been saved yet. ORVNE keeps it beside its "
                        "data store and saves it when it next starts.")
                   : tr("%1 finished sessions have not been saved yet. ORVNE keeps them "
                        "beside its data store and saves them when it next starts.")
                         .arg(kept);
    if (inMemory == kept)
        return kept == 1 ? tr("1 finished session has not been saved yet. It could not be kept "
                              "beside the data store, so it is lost if ORVNE quits now.")
                         : tr("%1 finished sessions have not been saved yet. They could not be "
                              "kept beside the data store, so they are lost if ORVNE quits now.")
                               .arg(kept);
    return inMemory == 1
               ? tr("%1 finished sessions have not been saved yet. One of them could not be kept "
                    "beside the data store and is lost if ORVNE quits now; ORVNE saves the others "
                    "when it next starts.")
                     .arg(kept)
               : tr("%1 finished sessions have not been saved yet. %2 of them could not be kept "
                    "beside the data store and are lost if ORVNE quits now; ORVNE saves the others "
                    "when it next starts.")
                     .arg(kept)
                     .arg(inMemory);
}

void ORVNEApp::quit() {
    // Once quitNow() has begun, further quit requests are ignored.
    if (m_quitting)
        return;
    if (keptSessions() > 0) {
        m_confirmingQuit = true;
        Q_EMIT quitConfirmationChanged();
        return;
    }
    quitNow();
}

void ORVNEApp::cancelQuit() {
    m_quitOnceSaved = false;
    m_confirmingQuit = false;
    Q_EMIT quitConfirmationChanged();
}

void ORVNEApp::quitOnceSaved() {
    m_quitOnceSaved = true;
    // Checks at once, so a count already at zero quits immediately; otherwise it waits for the
    // next notification.
    keptSessionsChanged();
}

// A Try Again that saved everything (at once, or once a worker let the file go) ends the wait.
void ORVNEApp::keptSessionsChanged() {
    // Notifications that arrive while no question is open are ignored.
    if (!m_confirmingQuit)
        return;
    if (m_quitOnceSaved && keptSessions() == 0) {
        m_confirmingQuit = false;
        Q_EMIT quitConfirmationChanged();
        quitNow();
        return;
    }
    // Sessions are still kept, so the question stays and its text is refreshed with the new
    // counts.
    Q_EMIT quitConfirmationChanged();
}

void ORVNEApp::quitNow() {
    if (m_quitting)
        return;
    m_quitting = true;
    // The windows are hidden before the server stops, so they vanish while the delegate finishes.
    for (QWindow* window : QGuiApplication::topLevelWindows())
        window->hide();
    m_delegate->applicationWillTerminate([] { QCoreApplication::quit(); });
}

SessionViewModel* ORVNEApp::createSessionViewModel() {
    // Counted for sessionViewModelsCreated().
    ++m_enginesCreated;
    auto* engine = new SessionViewModel(this);
    // Owned here, never by the screens' garbage collector.
    QQmlEngine::setObjectOwnership(engine, QQmlEngine::CppOwnership);
    return engine;
}

HistoryStore* ORVNEApp::historyStore() {
    if (!m_history) {
        // Opened once and kept in m_history, so every later call returns the same store.
        m_history = HistoryStore::shared(Defaults::standard());
        // Owned here, never by the screens' garbage collector.
        QQmlEngine::setObjectOwnership(m_history.get(), QQmlEngine::CppOwnership);
    }
    return m_history.get();
}

void ORVNEApp::contentViewAppeared(SessionViewModel* engine) {
    AppAppearance::setAllowsAutomaticWindowTabbing(false);
    AppAppearance::forceLightAppearance();
    m_delegate->setSessionViewModel(engine);
    // Once the store's file has been checked (after the first frame), the date index of a
    // history that exists is read on a worker, so that the first Insights or History showing
    // finds it in memory instead of waiting for it. A file without a history is left as it
    // is until a tab first reads it.
    connect(
        &Defaults::standard(), &Defaults::checked, this,
        [this] {
            // SingleShotConnection runs this only on the first checked signal. It opens nothing
            // when no history is open yet and the file holds none.
            if (!m_history && !HistoryStore::existsIn(Defaults::standard().filePath()))
                return;
            HistoryStore* history = historyStore();
            // Loads only if a screen has not already loaded the history.
            if (!history->isLoaded())
                history->load();
        },
        Qt::SingleShotConnection);
}
