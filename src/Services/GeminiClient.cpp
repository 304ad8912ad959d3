#include "Services/GeminiClient.h"

#include "Platform/Defaults.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace {

QString setting(const char* key, const char* fallback) {
    if (const auto stored = Defaults::standard().string(QString::fromLatin1(key))) {
        const QString trimmed = stored->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return QString::fromLatin1(fallback);
}

// Set on a reply that was given up, so its completion does not run.
constexpr const char* cancelledProperty = "orvneCancelled";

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

QString GeminiClient::invalidKeyMessage() {
    return tr("The stored Gemini API key contains a line break, so it cannot be sent. Please "
              "enter it again in Settings.");
}

QString GeminiClient::timedOutMessage() {
    return tr("The request timed out.");
}

QUrl GeminiClient::endpoint(QString* error) {
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return QUrl();
    };
    const QString model = setting(modelKey, defaultModel);
    // One path segment of letters, digits, dots, dashes and underscores.
    static const QRegularExpression modelPattern(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (!modelPattern.match(model).hasMatch() || model == QLatin1String(".") ||
        model == QLatin1String(".."))
        return fail(tr("The Gemini model setting (%1) is not a valid model name.")
                        .arg(QString::fromLatin1(modelKey)));

    const QUrl base(setting(baseURLKey, defaultBaseURL), QUrl::StrictMode);
    const QString scheme = base.scheme().toLower();
    const bool schemeAccepted = scheme == QLatin1String("https") ||
                                (scheme == QLatin1String("http") && isLoopbackHost(base.host()));
    if (!base.isValid() || base.host().isEmpty() || !schemeAccepted || !base.userInfo().isEmpty() ||
        base.hasQuery() || base.hasFragment())
        return fail(tr("The Gemini service address (%1) must be an https address.")
                        .arg(QString::fromLatin1(baseURLKey)));

    QUrl url = base;
    QString path = base.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/v1beta/models/") + model +
                QStringLiteral(":generateContent"));
    if (!url.isValid())
        return fail(tr("The Gemini service address (%1) must be an https address.")
                        .arg(QString::fromLatin1(baseURLKey)));
    return url;
}

QByteArray GeminiClient::requestBody(const QString& prompt) {
    const QJsonObject part{{QStringLiteral("text"), prompt}};
    const QJsonObject content{{QStringLiteral("parts"), QJsonArray{part}}};
    const QJsonObject generationConfig{
        {QStringLiteral("temperature"), 0.7},
        {QStringLiteral("topK"), 40.0},
        {QStringLiteral("topP"), 0.95},
        {QStringLiteral("maxOutputTokens"), 1024.0},
    };
    const QJsonObject body{
        {QStringLiteral("contents"), QJsonArray{content}},
        {QStringLiteral("generationConfig"), generationConfig},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

GeminiClient::Result GeminiClient::interpretReply(std::optional<int> httpStatus,
                                                  const QByteArray& body,
                                                  const QString& transportError) {
    if (!httpStatus)
        return Result::failure(transportError.isEmpty() ? tr("No data received") : transportError);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return Result::failure(parseError.errorString());

    const QJsonObject top = document.object(); // empty for an array
    const QJsonArray candidates = top.value(QLatin1String("candidates")).toArray();
    const QJsonObject first = candidates.first().toObject();
    const QJsonArray parts =
        first.value(QLatin1String("content")).toObject().value(QLatin1String("parts")).toArray();
    const QJsonValue text = parts.first().toObject().value(QLatin1String("text"));
    if (text.isString())
        return Result::success(text.toString());

    const QJsonValue message =
        top.value(QLatin1String("error")).toObject().value(QLatin1String("message"));
    if (message.isString())
        return Result::failure(message.toString());
    return Result::failure(tr("Invalid response format"));
}

QNetworkReply* GeminiClient::generateContent(const QString& prompt, const QString& apiKey,
                                             QObject* context, Completion done) {
    const auto refuse = [context, &done](const QString& error) {
        QMetaObject::invokeMethod(
            context, [done = std::move(done), error] { done(Result::failure(error)); },
            Qt::QueuedConnection);
        return nullptr;
    };
    if (!isSendableKey(apiKey))
        return refuse(invalidKeyMessage());
    QString addressError;
    const QUrl url = endpoint(&addressError);
    if (!url.isValid())
        return refuse(addressError);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("x-goog-api-key"), apiKey.toUtf8());
    request.setTransferTimeout(m_timeoutMs);
    // The key must never follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);

    QNetworkReply* reply = networkAccessManager()->post(request, requestBody(prompt));
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    // A request whose receiver is gone is given up.
    connect(context, &QObject::destroyed, reply, [reply] { cancel(reply); });
    connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)] {
        if (reply->property(cancelledProperty).toBool())
            return;
        const QNetworkReply::NetworkError error = reply->error();
        // A failure below HTTP (connection, time-out, a transfer cut short, a refused
        // redirect) leaves no answer to read, even after a status line arrived; an error
        // status is an answer.
        const bool transportFailure =
            error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && !transportFailure) {
            done(interpretReply(status.toInt(), reply->readAll()));
            return;
        }
        // Not given up, so a cancelled transfer ran out of time.
        const bool timedOut =
            error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
        done(interpretReply(std::nullopt, {}, timedOut ? timedOutMessage() : reply->errorString()));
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
