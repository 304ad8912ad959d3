/*
 * Reads an update feed address from the settings store, fetches that feed over the network and
 * turns its JSON into a state, a title and a message for the screens. checkForUpdates checks the
 * address, moves to Checking and sends a GET, and handleReply parses the reply. Every outcome,
 * including the early refusals, goes through finish, which sets the properties and then emits
 * stateChanged and checkFinished. m_reply follows the request in flight so the destructor can
 * abort it. openReleasePage hands a page to the browser only after an UpdateAvailable outcome.
 */
#include "Platform/Updater.h"

#include "Platform/Defaults.h"
#include "Platform/Log.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVersionNumber>

namespace {
// Qt aborts the transfer when no data moves for this long.
constexpr int feedTimeoutMs = 15000;
// A feed larger than 64 KiB is refused; handleReply reads one byte past this limit so that it can
// tell a body of exactly the limit from a longer one.
constexpr qint64 maxFeedBytes = 64 * 1024;

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

Updater::Updater(const QString& currentVersion, QObject* parent)
    : QObject(parent), m_currentVersion(currentVersion),
      m_network(new QNetworkAccessManager(this)) {}

Updater::~Updater() {
    if (m_reply)
        m_reply->abort();
}

// Only records the launch; no check begins here.
void Updater::start() {
    m_started = true;
}

QUrl Updater::feedUrl() const {
    // A missing or empty setting gives an empty URL, which checkForUpdates reports as
    // NotConfigured. Text that is not a valid strict URL gives an invalid URL, which isAcceptable
    // refuses.
    const auto text = Defaults::standard().setting(QString::fromLatin1(feedKey));
    if (!text || text->isEmpty())
        return {};
    return QUrl(*text, QUrl::StrictMode);
}

bool Updater::isAcceptable(const QUrl& url) const {
    // A URL with no host, such as a relative one, is refused whatever its scheme.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return m_allowInsecureLoopback && url.scheme() == QLatin1String("http") &&
           isLoopbackHost(url.host());
}

void Updater::checkForUpdates() {
    // A call made while a check is running returns without emitting anything.
    if (m_state == State::Checking)
        return;
    // Emitted before the address is checked, so even a NotConfigured or Failed outcome comes as a
    // checkStarted followed by a checkFinished.
    Q_EMIT checkStarted();
    m_latestVersion.clear();
    m_releasePage.clear();

    const QUrl feed = feedUrl();
    if (feed.isEmpty()) {
        finish(State::NotConfigured, tr("Update checks are not configured"),
               tr("No update feed address is set, so ORVNE cannot look for a newer version."));
        return;
    }
    if (!isAcceptable(feed)) {
        finish(State::Failed, tr("Could not check for updates"),
               tr("The update feed address must be a secure (https) address."));
        return;
    }

    m_state = State::Checking;
    m_title = tr("Checking for Updates...");
    m_message.clear();
    Q_EMIT stateChanged();

    QNetworkRequest request(feed);
    request.setTransferTimeout(feedTimeoutMs);
    // Redirects are followed, except one from https to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_network->get(request);
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handleReply(reply); });
}

void Updater::handleReply(QNetworkReply* reply) {
    // Deferred, so the reply stays usable for the rest of this handler; m_reply then becomes null
    // when the reply is deleted.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        Log::line(QStringLiteral("⚠️ Update check failed: ") + reply->errorString());
        finish(State::Failed, tr("Could not check for updates"),
               tr("The update feed could not be reached: %1").arg(reply->errorString()));
        return;
    }
    const QByteArray body = reply->read(maxFeedBytes + 1);
    if (body.size() > maxFeedBytes) {
        finish(State::Failed, tr("Could not check for updates"),
               tr("The update feed is not a valid feed."));
        return;
    }
    // A body that is not JSON, or not a JSON object, gives an empty object, so the version text is
    // empty and is refused below.
    const QJsonObject feed = QJsonDocument::fromJson(body).object();
    const QString versionText = feed.value(QLatin1String("version")).toString().trimmed();
    qsizetype suffix = 0;
    const QVersionNumber latest = QVersionNumber::fromString(versionText, &suffix);
    // The whole text must parse: for "1.2.0", suffix is 5, which equals the length, but for
    // "1.2.0-beta" suffix is also 5 against a length of 10, so the feed is refused.
    if (latest.isNull() || suffix != versionText.size()) {
        finish(State::Failed, tr("Could not check for updates"),
               tr("The update feed is not a valid feed."));
        return;
    }
    const QVersionNumber current = QVersionNumber::fromString(m_currentVersion);
    m_latestVersion = latest.toString();
    if (QVersionNumber::compare(latest, current) <= 0) {
        finish(State::UpToDate, tr("You're up to date"),
               tr("ORVNE %1 is the newest version available.").arg(current.toString()));
        return;
    }
    // A missing or unacceptable page leaves m_releasePage empty, yet the newer version is still
    // reported.
    const QUrl page(feed.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    if (isAcceptable(page))
        m_releasePage = page;
    finish(State::UpdateAvailable, tr("Version %1 is available").arg(m_latestVersion),
           tr("You are using ORVNE %1.").arg(current.toString()));
}

// stateChanged comes before checkFinished, so a handler of checkFinished already reads the new
// properties.
void Updater::finish(State state, const QString& title, const QString& message) {
    m_state = state;
    m_title = title;
    m_message = message;
    Q_EMIT stateChanged();
    Q_EMIT checkFinished();
}

void Updater::openReleasePage() {
    // The page is checked again here, so a page that isAcceptable refuses is never opened.
    if (m_state == State::UpdateAvailable && isAcceptable(m_releasePage))
        QDesktopServices::openUrl(m_releasePage);
}
