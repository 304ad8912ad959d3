/*
 * Turns each asynchronous keychain call into a blocking one for tests. A shared wrapper hands the
 * call a context object and a completion that stores the result, then serves events until that
 * result arrives or the wait times out. load, save and remove differ only in which KeychainManager
 * call they start.
 */
#include "support/KeychainSupport.h"

#include <QObject>
#include <QTest>

#include <optional>

namespace {

template <typename Start> KeychainManager::Result await(Start start) {
    QObject context;
    std::optional<KeychainManager::Result> answer;
    start(&context, [&](const KeychainManager::Result& result) { answer = result; });
    // qWaitFor serves events while it waits, so the completion can run on this thread; 120000 ms
    // is two minutes.
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 120000))
        return {KeychainManager::Status::Failed, {}, QStringLiteral("no answer")};
    return *answer;
}

} // namespace

namespace KeychainWait {

KeychainManager::Result load(const QString& key) {
    return await([&](QObject* context, KeychainManager::Completion done) {
        KeychainManager::loadAsync(key, context, std::move(done));
    });
}

KeychainManager::Result save(const QString& key, const QString& data) {
    return await([&](QObject* context, KeychainManager::Completion done) {
        KeychainManager::saveAsync(key, data, context, std::move(done));
    });
}

KeychainManager::Result remove(const QString& key) {
    return await([&](QObject* context, KeychainManager::Completion done) {
        KeychainManager::deleteAsync(key, context, std::move(done));
    });
}

} // namespace KeychainWait
