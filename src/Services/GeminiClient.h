#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The Gemini generative-language service's generateContent call: one POST of a prompt,
// answered with the first candidate's text or an error text to show.
//
// The service's address is two settings in the store: "GeminiBaseURL" (default
// https://generativelanguage.googleapis.com) and "GeminiModel" (default
// gemini-flash-latest). The base address must be https; plain http is accepted only for a
// loopback host. The API key travels in the "x-goog-api-key" header, never in the address,
// and is never logged.
class GeminiClient : public QObject {
    Q_OBJECT

public:
    static constexpr const char* baseURLKey = "GeminiBaseURL";
    static constexpr const char* modelKey = "GeminiModel";
    static constexpr const char* defaultBaseURL = "https://generativelanguage.googleapis.com";
    static constexpr const char* defaultModel = "gemini-flash-latest";
    static constexpr int defaultTimeoutMs = 60000;

    // The answer text, or the error text the user sees.
    struct Result {
        bool ok = false;
        QString text;  // the answer, unchanged, when ok
        QString error; // what went wrong, when not ok
        static Result success(const QString& text) { return {true, text, {}}; }
        static Result failure(const QString& error) { return {false, {}, error}; }
    };
    using Completion = std::function<void(const Result&)>;

    // The process-wide client, over one long-lived network access manager.
    static GeminiClient& shared();

    explicit GeminiClient(QObject* parent = nullptr);
    ~GeminiClient() override;

    // Tests may route requests through a manager of their own (null: the client's own) or
    // give a shorter time-out.
    void setNetworkAccessManager(QNetworkAccessManager* manager);
    QNetworkAccessManager* networkAccessManager() const;
    void setTransferTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    int transferTimeout() const { return m_timeoutMs; }

    // <base>/v1beta/models/<model>:generateContent from the settings, or an invalid URL with
    // `error` set to the text to show.
    static QUrl endpoint(QString* error = nullptr);

    // Sends one request and returns its reply (abort it to give up), or null when nothing
    // was sent. `done` runs exactly once on the main thread (queued, also for a request
    // refused before sending), never once `context` is gone (which gives the request up) and
    // never after cancel().
    QNetworkReply* generateContent(const QString& prompt, const QString& apiKey, QObject* context,
                                   Completion done);
    // Gives up on a request that generateContent() sent: its completion never runs.
    static void cancel(QNetworkReply* reply);

    // The request body: the prompt as the only part of the only content, and the
    // generation settings, written compactly.
    static QByteArray requestBody(const QString& prompt);

    // What a finished exchange means. `httpStatus` is the status line's code when the
    // service answered at all; `transportError` describes a failure with no answer (no
    // connection, no host, a time-out). An answer with any status is read for the first
    // candidate's text, then for "error.message"; a body that is not JSON gives the JSON
    // reader's own description.
    static Result interpretReply(std::optional<int> httpStatus, const QByteArray& body,
                                 const QString& transportError = {});

    // The texts this client shows.
    static QString invalidKeyMessage();
    static QString timedOutMessage();

private:
    QPointer<QNetworkAccessManager> m_network;
    QNetworkAccessManager* m_ownNetwork; // long-lived, for every request
    int m_timeoutMs = defaultTimeoutMs;
};
