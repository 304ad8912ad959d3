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

} // namespace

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
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(outcome.data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool KeychainManager::deleteItem(const QString& key) {
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    const Outcome outcome = run(job);
    return outcome.finished &&
           (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound);
}
