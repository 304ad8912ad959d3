#include "Services/GeminiClient.h"

#include "Platform/Defaults.h"
#include "Platform/DelayScheduler.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <memory>

namespace {

// A blank setting counts as none.
QString setting(const char* key, const char* fallback) {
    const QString stored =
        Defaults::standard().setting(QString::fromLatin1(key)).value_or(QString());
    return stored.isEmpty() ? QString::fromLatin1(fallback) : stored;
}

// Set on a reply that was given up, so its completion does not run.
constexpr const char* cancelledProperty = "orvneCancelled";

// The reply is asked to hold little of the answer itself: what has arrived is moved out of
// it as it comes, and counted.
constexpr qint64 readChunkBytes = 64 * 1024;

// A finish or block reason as the service writes it (an upper-case name), or nothing.
QString reasonName(const QJsonValue& value) {
    static const QRegularExpression name(QStringLiteral("^[A-Z][A-Z0-9_]{0,63}$"));
    const QString text = value.toString();
    return name.match(text).hasMatch() ? text : QString();
}

// The candidate ended the way an answer ends.
bool endedNormally(const QString& finishReason) {
    return finishReason.isEmpty() || finishReason == QLatin1String("STOP") ||
           finishReason == QLatin1String("FINISH_REASON_UNSPECIFIED");
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A header value ends at CR, LF or NUL: a key holding one would split the request.
bool isSendableKey(const QString& key) {
    return !key.contains(QLatin1Char('\r')) && !key.contains(QLatin1Char('\n')) &&
           !key.contains(QChar(u'\0'));
}

} // namespace

GeminiClient& GeminiClient::shared() {
    // Owned by the application object, so it goes before the application does.
    static QPointer<GeminiClient> client;
    if (!client)
        client = new GeminiClient(QCoreApplication::instance());
    return *client;
}

GeminiClient::GeminiClient(QObject* parent)
    : QObject(parent), m_ownNetwork(new QNetworkAccessManager(this)) {}

GeminiClient::~GeminiClient() = default;

void GeminiClient::setNetworkAccessManager(QNetworkAccessManager* manager) {
    m_network = manager;
}

QNetworkAccessManager* GeminiClient::networkAccessManager() const {
    return m_network ? m_network.data() : m_ownNetwork;
}

DelayScheduler& GeminiClient::delays() const {
    return m_delays ? *m_delays : DelayScheduler::system();
}

QUrl GeminiClient::endpoint(Failure* failure) {
    const auto fail = [failure](Failure kind) {
        if (failure)
            *failure = kind;
        return QUrl();
    };
    const QString model = setting(modelKey, defaultModel);
    // One path segment of letters, digits, dots, dashes and underscores.
    static const QRegularExpression modelPattern(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (!modelPattern.match(model).hasMatch() || model == QLatin1String(".") ||
        model == QLatin1String(".."))
        return fail(Failure::invalidModel);

    const QUrl base(setting(baseURLKey, defaultBaseURL), QUrl::StrictMode);
    const QString scheme = base.scheme().toLower();
    const bool schemeAccepted = scheme == QLatin1String("https") ||
                                (scheme == QLatin1String("http") && isLoopbackHost(base.host()));
    if (!base.isValid() || base.host().isEmpty() || !schemeAccepted || !base.userInfo().isEmpty() ||
        base.hasQuery() || base.hasFragment())
        return fail(Failure::invalidAddress);

    QUrl url = base;
    QString path = base.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/v1beta/models/") + model +
                QStringLiteral(":generateContent"));
    if (!url.isValid())
        return fail(Failure::invalidAddress);
    return url;
}

QByteArray GeminiClient::requestBody(const QString& prompt) {
    const QJsonObject part{{QStringLiteral("text"), prompt}};
    const QJsonObject content{{QStringLiteral("parts"), QJsonArray{part}}};
    const QJsonObject generationConfig{
        {QStringLiteral("temperature"), 0.7},
        {QStringLiteral("topK"), 40.0},
        {QStringLiteral("topP"), 0.95},
        {QStringLiteral("maxOutputTokens"), maxOutputTokens},
    };
    const QJsonObject body{
        {QStringLiteral("contents"), QJsonArray{content}},
        {QStringLiteral("generationConfig"), generationConfig},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QString GeminiClient::reasonPhraseFor(int httpStatus, const QByteArray& sent) {
    static const QHash<int, const char*> phrases{
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {413, "Content Too Large"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    if (const char* phrase = phrases.value(httpStatus))
        return QString::fromLatin1(phrase);
    // HTTP/2 sends none; a proxy's own may be anything.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9 '-]{0,39}$"));
    const QString text = QString::fromLatin1(sent).trimmed();
    return plain.match(text).hasMatch() ? text : QString();
}

GeminiClient::Result GeminiClient::interpretReply(std::optional<int> httpStatus,
                                                  const QByteArray& body,
                                                  const QString& transportError,
                                                  const QByteArray& reasonPhrase) {
    if (!httpStatus)
        return Result::failed(Failure::noData, transportError);
    const bool errorStatus = *httpStatus < 200 || *httpStatus >= 300;
    const auto statusFailure = [&] {
        return Result::failedFor(Failure::httpStatus, reasonPhraseFor(*httpStatus, reasonPhrase),
                                 *httpStatus);
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return errorStatus ? statusFailure()
                           : Result::failed(Failure::unreadable, parseError.errorString());

    const QJsonObject top = document.object(); // empty for an array
    const QJsonArray candidates = top.value(QLatin1String("candidates")).toArray();
    const QJsonValue firstValue = candidates.first();
    const QJsonObject first = firstValue.toObject();
    const QString finishReason = reasonName(first.value(QLatin1String("finishReason")));
    const QJsonArray parts =
        first.value(QLatin1String("content")).toObject().value(QLatin1String("parts")).toArray();
    const QJsonValue text = parts.first().toObject().value(QLatin1String("text"));
    const bool hasText = text.isString() && !text.toString().trimmed().isEmpty();
    if (hasText && endedNormally(finishReason))
        return Result::success(text.toString());

    const QJsonValue message =
        top.value(QLatin1String("error")).toObject().value(QLatin1String("message"));
    if (message.isString())
        return Result::failed(Failure::serviceMessage, message.toString());
    // A candidate that was cut off or withheld, or came without text.
    if (firstValue.isObject())
        return Result::failedFor(Failure::noAnswer, finishReason);
    const QString blockReason = reasonName(
        top.value(QLatin1String("promptFeedback")).toObject().value(QLatin1String("blockReason")));
    if (!blockReason.isEmpty())
        return Result::failedFor(Failure::promptBlocked, blockReason);
    if (errorStatus)
        return statusFailure();
    return Result::failed(Failure::invalidFormat);
}

QNetworkReply* GeminiClient::generateContent(const QString& prompt, const QString& apiKey,
                                             QObject* context, Completion done) {
    const auto refuse = [context, &done](Failure kind) {
        QMetaObject::invokeMethod(
            context, [done = std::move(done), kind] { done(Result::failed(kind)); },
            Qt::QueuedConnection);
        return nullptr;
    };
    if (!isSendableKey(apiKey))
        return refuse(Failure::keyNotSendable);
    Failure addressFailure = Failure::none;
    const QUrl url = endpoint(&addressFailure);
    if (!url.isValid())
        return refuse(addressFailure);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("x-goog-api-key"), apiKey.toUtf8());
    // The key must never follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);

    QNetworkReply* reply = networkAccessManager()->post(request, requestBody(prompt));
    reply->setReadBufferSize(readChunkBytes);
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    // A request whose receiver is gone is given up.
    connect(context, &QObject::destroyed, reply, [reply] { cancel(reply); });

    // What has arrived of the answer, and why the client stopped the exchange, if it did.
    enum class Stop { no, deadline, tooLarge };
    struct Exchange {
        QByteArray body;
        Stop stop = Stop::no;
    };
    const auto exchange = std::make_shared<Exchange>();
    const auto stop = [reply, exchange](Stop why) {
        if (exchange->stop != Stop::no)
            return;
        exchange->stop = why;
        exchange->body.clear();
        if (!reply->isFinished())
            reply->abort();
    };
    // Moves what has arrived out of the reply, never keeping more than the limit. (Qt's network
    // thread may have read somewhat further by the time the abort reaches it; it lets go of
    // that at the abort.)
    const auto take = [reply, exchange, stop] {
        if (exchange->stop != Stop::no)
            return;
        if (exchange->body.size() + reply->bytesAvailable() > answerLimitBytes)
            return stop(Stop::tooLarge);
        exchange->body.append(reply->readAll());
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, stop] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > answerLimitBytes)
            stop(Stop::tooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, reply, take);
    // What a redirect's own answer carried is not the answer.
    connect(reply, &QNetworkReply::redirected, reply, [exchange] { exchange->body.clear(); });
    // One deadline for the whole exchange, counted from now.
    delays().schedule(requestDeadlineSeconds, reply, [stop] { stop(Stop::deadline); });

    connect(
        reply, &QNetworkReply::finished, context, [reply, exchange, take, done = std::move(done)] {
            if (reply->property(cancelledProperty).toBool())
                return;
            take();
            if (exchange->stop == Stop::tooLarge)
                return done(Result::failed(Failure::tooLarge));
            if (exchange->stop == Stop::deadline)
                return done(Result::failed(Failure::timedOut));
            const QNetworkReply::NetworkError error = reply->error();
            if (error == QNetworkReply::InsecureRedirectError)
                return done(Result::failed(Failure::redirectRefused));
            // A failure below HTTP (connection, a transfer cut short) leaves no answer to read,
            // even after a status line arrived; an error status is an answer.
            const bool transportFailure =
                error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid() && !transportFailure)
                return done(interpretReply(
                    status.toInt(), exchange->body, {},
                    reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()));
            done(interpretReply(std::nullopt, {}, reply->errorString()));
        });
    return reply;
}

void GeminiClient::cancel(QNetworkReply* reply) {
    if (!reply)
        return;
    // The reply's own connections carry the abort to the network thread, so they stay.
    reply->setProperty(cancelledProperty, true);
    reply->abort();
}
