#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class DelayScheduler;
class QNetworkAccessManager;
class QNetworkReply;

// The Gemini generative-language service's generateContent call: one POST of a prompt,
// answered with the first candidate's text or what went wrong.
//
// The service's address is two settings in the store: "GeminiBaseURL" (default
// https://generativelanguage.googleapis.com) and "GeminiModel" (default
// gemini-flash-latest). The base address must be https; plain http is accepted only for a
// loopback host. The API key travels in the "x-goog-api-key" header, never in the address,
// and is never logged. A redirect is followed only within the same origin.
//
// An answer larger than answerLimitBytes is given up as soon as that shows (by its
// announced length or by the bytes received), and the whole exchange has one deadline,
// requestDeadlineSeconds from the send, that progress does not move.
class GeminiClient : public QObject {
    Q_OBJECT

public:
    static constexpr const char* baseURLKey = "GeminiBaseURL";
    static constexpr const char* modelKey = "GeminiModel";
    static constexpr const char* defaultBaseURL = "https://generativelanguage.googleapis.com";
    static constexpr const char* defaultModel = "gemini-flash-latest";
    static constexpr double requestDeadlineSeconds = 60.0;
    // A real answer is a few kilobytes.
    static constexpr qint64 answerLimitBytes = 2 * 1024 * 1024;
    // The answer's budget. Thinking models (the default one included) spend part of it on
    // thinking before they write, so it leaves ample room for a few paragraphs after that.
    // No thinking setting is sent: the model is a setting, and models differ in which
    // thinking field they take, if any.
    static constexpr double maxOutputTokens = 8192.0;

    // Why a request gave no answer text. The client names what went wrong and carries the
    // details; the feature that shows the failure words it.
    enum class Failure {
        none,
        serviceMessage,  // the service's own "error.message", in `message`
        noData,          // no answer at all; `message` is the network layer's description
                         // when it gave one
        unreadable,      // a success status with a body that is not JSON; `message` is the
                         // JSON reader's description
        invalidFormat,   // JSON without an answer, a message or a reason
        noAnswer,        // a candidate without text, or one that ended early; `reason` is its
                         // finish reason when it gave one
        promptBlocked,   // no candidate: the prompt was refused; `reason` is the block reason
        httpStatus,      // an error status without a message of the service; `httpStatus`,
                         // with its reason phrase in `reason`
        tooLarge,        // the answer passed answerLimitBytes
        redirectRefused, // the service sent the request on to another origin
        timedOut,        // the exchange passed its deadline
        keyNotSendable,  // the key holds a line break or NUL, so it cannot go in a header
        invalidModel,    // the model setting is not a model name
        invalidAddress,  // the base address setting is not an accepted address
    };

    // The answer text, or what went wrong.
    struct Result {
        bool ok = false;
        QString text; // the answer, unchanged, when ok
        Failure kind = Failure::none;
        QString message; // see Failure
        QString reason;  // see Failure
        int httpStatus = 0;
        static Result success(const QString& text) {
            return {true, text, Failure::none, {}, {}, 0};
        }
        static Result failed(Failure kind, const QString& message = {}) {
            return {false, {}, kind, message, {}, 0};
        }
        static Result failedFor(Failure kind, const QString& reason, int httpStatus = 0) {
            return {false, {}, kind, {}, reason, httpStatus};
        }
    };
    using Completion = std::function<void(const Result&)>;

    // The process-wide client, over one long-lived network access manager.
    static GeminiClient& shared();

    explicit GeminiClient(QObject* parent = nullptr);
    ~GeminiClient() override;

    // Tests may route requests through a manager of their own (null: the client's own) and
    // fire the deadline by hand (null: DelayScheduler::system()).
    void setNetworkAccessManager(QNetworkAccessManager* manager);
    QNetworkAccessManager* networkAccessManager() const;
    void setDelayScheduler(DelayScheduler* delays) { m_delays = delays; }

    // <base>/v1beta/models/<model>:generateContent from the settings, or an invalid URL with
    // `failure` set to invalidModel or invalidAddress.
    static QUrl endpoint(Failure* failure = nullptr);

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
    // service answered at all, `reasonPhrase` the status line's text; `transportError`
    // describes a failure with no answer (no connection, no host, a time-out).
    //
    // An answer with any status is read, in this order, for the first candidate's text
    // (when it is not blank and the candidate ended normally), for "error.message", for the
    // first candidate's finish reason (a candidate with no text or one that ended early) or
    // the prompt's block reason; an error status then gives the status itself. A success
    // status with a body that is not JSON gives the JSON reader's own description
    // (Failure::unreadable).
    static Result interpretReply(std::optional<int> httpStatus, const QByteArray& body,
                                 const QString& transportError = {},
                                 const QByteArray& reasonPhrase = {});
    // The standard reason phrase of an HTTP status; else `sent` when it is a short plain
    // text; else empty.
    static QString reasonPhraseFor(int httpStatus, const QByteArray& sent = {});

private:
    DelayScheduler& delays() const;

    QPointer<QNetworkAccessManager> m_network;
    QNetworkAccessManager* m_ownNetwork; // long-lived, for every request
    DelayScheduler* m_delays = nullptr;
};
