#include "Services/KeychainManager.h"

#include <QEventLoop>
#include <QStringDecoder>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

const QString service = QStringLiteral("com.orvne.app");

// A Secret Service that never answers (a hung daemon, a prompt nobody sees) must not hang
// the caller for ever.
constexpr int kTimeoutMs = 10000;

struct Outcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QByteArray data;
};

// Runs the job in a local event loop until it finishes or the time-out passes. The job
// deletes itself once it has finished; after a time-out it is left to finish on its own,
// since the keychain callback still refers to it.
Outcome run(QKeychain::Job* job) {
    Outcome outcome;
    QEventLoop loop;
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        outcome.finished = true;
        outcome.error = done->error();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            outcome.data = read->binaryData();
        loop.quit();
    });
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!outcome.finished)
        QObject::disconnect(job, &QKeychain::Job::finished, &loop, nullptr);
    return outcome;
}

KeychainManager::Status statusOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError:
        return KeychainManager::Status::Ok;
    case QKeychain::EntryNotFound:
        return KeychainManager::Status::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return KeychainManager::Status::NoService;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return KeychainManager::Status::Denied;
    default:
        return KeychainManager::Status::Failed;
    }
}

std::optional<QString> decodeUtf8(const QByteArray& data) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Starts the job and hands its answer to `done` with `context` as the receiver, so a
// context that is gone is never called. The job deletes itself once it has finished.
void start(QKeychain::Job* job, QObject* context, KeychainManager::Completion done) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [done = std::move(done)](QKeychain::Job* finished) {
                         KeychainManager::Result result;
                         result.status = statusOf(finished->error());
                         if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished);
                             read && result.ok()) {
                             if (auto text = decodeUtf8(read->binaryData()))
                                 result.text = *text;
                             else
                                 result.status = KeychainManager::Status::Failed;
                         }
                         done(result);
                     });
    job->start();
}

} // namespace

void KeychainManager::loadAsync(const QString& key, QObject* context, Completion done) {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    start(job, context, std::move(done));
}

void KeychainManager::saveAsync(const QString& key, const QString& data, QObject* context,
                                Completion done) {
    // The Secret Service takes the value as a C string: a NUL would cut it short and the
    // item would hold something other than what was asked for.
    if (data.contains(QChar(u'\0'))) {
        QMetaObject::invokeMethod(
            context,
            [done = std::move(done)] {
                done(Result{Status::Failed, {}});
            },
            Qt::QueuedConnection);
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(data);
    start(job, context, std::move(done));
}

void KeychainManager::deleteAsync(const QString& key, QObject* context, Completion done) {
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    start(job, context, [done = std::move(done)](const Result& result) {
        // Nothing left under the key is what a delete asks for.
        done(result.status == Status::NotFound ? Result{Status::Ok, {}} : result);
    });
}

bool KeychainManager::save(const QString& key, const QString& data) {
    // The Secret Service takes the value as a C string: a NUL would cut it short and the
    // item would hold something other than what was asked for.
    if (data.contains(QChar(u'\0')))
        return false;
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(data);
    const Outcome outcome = run(job);
    return outcome.finished && outcome.error == QKeychain::NoError;
}

std::optional<QString> KeychainManager::load(const QString& key) {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    const Outcome outcome = run(job);
    if (!outcome.finished || outcome.error != QKeychain::NoError)
        return std::nullopt;
    return decodeUtf8(outcome.data);
}

bool KeychainManager::deleteItem(const QString& key) {
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    const Outcome outcome = run(job);
    return outcome.finished &&
           (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound);
}
