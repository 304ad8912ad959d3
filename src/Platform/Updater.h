#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QNetworkAccessManager;
class QNetworkReply;

// The update check. The feed address is a setting (the store key "UpdateFeedURL"; none by
// default). A check reads the feed, a small JSON document
//     {"version": "1.2.0", "url": "https://example.org/orvane/1.2.0"}
// compares its version with the running one and states the outcome as a title and a
// message for the screens. It never downloads or runs anything: a newer version only
// offers its page, which the user's browser opens.
class Updater : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the application")
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY stateChanged)
    Q_PROPERTY(QUrl releasePage READ releasePage NOTIFY stateChanged)

public:
    enum class State { Idle, Checking, UpToDate, UpdateAvailable, Failed, NotConfigured };
    Q_ENUM(State)

    static constexpr const char* feedKey = "UpdateFeedURL";

    explicit Updater(const QString& currentVersion, QObject* parent = nullptr);
    ~Updater() override;

    // Called once at launch; the updater checks nothing by itself.
    void start();
    bool isStarted() const { return m_started; }

    // The feed address from the store, or an empty URL when none is set.
    QUrl feedUrl() const;

    // Real feeds and release pages must be https. Tests that serve a feed on the
    // loopback interface allow plain http with this switch; nothing else sets it.
    void setAllowInsecureLoopbackForTesting(bool allow) { m_allowInsecureLoopback = allow; }

    // Starts a check unless one is running. checkStarted() is emitted for every check.
    Q_INVOKABLE void checkForUpdates();
    // Opens the newer version's page in the browser.
    Q_INVOKABLE void openReleasePage();

    State state() const { return m_state; }
    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QString latestVersion() const { return m_latestVersion; }
    QUrl releasePage() const { return m_releasePage; }
    QString currentVersion() const { return m_currentVersion; }

Q_SIGNALS:
    void stateChanged();
    void checkStarted();
    void checkFinished();

private:
    bool isAcceptable(const QUrl& url) const;
    void finish(State state, const QString& title, const QString& message);
    void handleReply(QNetworkReply* reply);

    QString m_currentVersion;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    bool m_started = false;
    bool m_allowInsecureLoopback = false;
    State m_state = State::Idle;
    QString m_title;
    QString m_message;
    QString m_latestVersion;
    QUrl m_releasePage;
};
