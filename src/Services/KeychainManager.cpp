#include "Services/KeychainManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#include <QStringDecoder>

#include <qt6keychain/keychain.h>

#include <optional>

namespace {

using Status = KeychainManager::Status;
using Result = KeychainManager::Result;
using Completion = KeychainManager::Completion;
using Attributes = QMap<QString, QString>;

const QString service = QStringLiteral("com.orvne.app");
const QString secretsName = QStringLiteral("org.freedesktop.secrets");

QString lockedText() {
    return QCoreApplication::translate("KeychainManager", "The keyring is locked.");
}

std::optional<QString> decodeUtf8(const QByteArray& data) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The attributes under which the keychain layer files the item of `key` (its text form
// also carries "type" = "plaintext").
Attributes itemAttributes(const QString& key) {
    return {{QStringLiteral("user"), key}, {QStringLiteral("server"), service}};
}

// Asks the Secret Service itself which items carry `attributes`, without unlocking
// anything: `found` gets the unlocked and the locked item paths, or nothing when the
// question could not be asked.
void searchItems(const Attributes& attributes, QObject* context,
                 std::function<void(std::optional<std::pair<int, int>>)> found) {
    static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
    Q_UNUSED(registered);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(
            context, [found = std::move(found)] { found(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        secretsName, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    call << QVariant::fromValue(attributes);
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, context,
        [found = std::move(found)](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *done;
            if (reply.isError()) {
                found(std::nullopt);
                return;
            }
            found(std::pair{int(reply.argumentAt<0>().size()), int(reply.argumentAt<1>().size())});
        });
}

// Whether anything on the session bus owns the Secret Service name or could start it.
void serviceExists(QObject* context, std::function<void(bool)> answer) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        QMetaObject::invokeMethod(
            context, [answer = std::move(answer)] { answer(false); }, Qt::QueuedConnection);
        return;
    }
    auto ask = [bus](const QString& method, const QVariantList& arguments) mutable {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), method);
        call.setArguments(arguments);
        return bus.asyncCall(call);
    };
    auto* owner =
        new QDBusPendingCallWatcher(ask(QStringLiteral("NameHasOwner"), {secretsName}), context);
    QObject::connect(
        owner, &QDBusPendingCallWatcher::finished, context,
        [ask, context, answer = std::move(answer)](QDBusPendingCallWatcher* done) mutable {
            done->deleteLater();
            const QDBusPendingReply<bool> hasOwner = *done;
            if (!hasOwner.isError() && hasOwner.value()) {
                answer(true);
                return;
            }
            auto* activatable = new QDBusPendingCallWatcher(
                ask(QStringLiteral("ListActivatableNames"), {}), context);
            QObject::connect(activatable, &QDBusPendingCallWatcher::finished, context,
                             [answer = std::move(answer)](QDBusPendingCallWatcher* listed) {
                                 listed->deleteLater();
                                 const QDBusPendingReply<QStringList> names = *listed;
                                 answer(!names.isError() && names.value().contains(secretsName));
                             });
        });
}

// What a failed job means. Over the Secret Service the keychain layer reports a missing
// service and a hung one alike as "other error", so those ask the bus which it was.
void classifyFailure(QKeychain::Error error, const QString& message, QObject* context,
                     Completion done) {
    switch (error) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        done(Result{Status::NoService, {}, message});
        return;
    case QKeychain::AccessDenied:
        // The Secret Service's "is locked": the keyring stayed locked.
        done(Result{Status::Locked, {}, message});
        return;
    case QKeychain::AccessDeniedByUser:
        done(Result{Status::Denied, {}, message});
        return;
    default:
        serviceExists(context, [message, done = std::move(done)](bool exists) {
            done(Result{exists ? Status::Failed : Status::NoService, {}, message});
        });
        return;
    }
}

// Starts the job and hands its outcome to `finish` with `context` as the receiver, so a
// context that is gone is never called. The job deletes itself once it has finished.
void start(QKeychain::Job* job, QObject* context,
           std::function<void(QKeychain::Job* finished)> finish) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, context, std::move(finish));
    job->start();
}

} // namespace

void KeychainManager::loadAsync(const QString& key, QObject* context, Completion done) {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    start(job, context, [key, context, done = std::move(done)](QKeychain::Job* finished) mutable {
        if (finished->error() == QKeychain::NoError) {
            auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished);
            if (auto text = decodeUtf8(read->binaryData()))
                done(Result{Status::Ok, *text, {}});
            else
                done(Result{
                    Status::Failed,
                    {},
                    QCoreApplication::translate("KeychainManager", "The stored key is not text.")});
            return;
        }
        if (finished->error() == QKeychain::EntryNotFound) {
            // The keychain layer also says "not found" when the item exists but its keyring
            // stayed locked (the unlock prompt was dismissed): ask the service which it was.
            searchItems(itemAttributes(key), context,
                        [done = std::move(done)](std::optional<std::pair<int, int>> items) {
                            if (items && items->first == 0 && items->second > 0)
                                done(Result{Status::Locked, {}, lockedText()});
                            else
                                done(Result{Status::NotFound, {}, {}});
                        });
            return;
        }
        classifyFailure(finished->error(), finished->errorString(), context, std::move(done));
    });
}

void KeychainManager::loadAPIKey(QObject* context, Completion done) {
    loadAsync(QString::fromLatin1(apiKeyAccount), context, std::move(done));
}

void KeychainManager::saveAPIKey(const QString& key, QObject* context, Completion done) {
    saveAsync(QString::fromLatin1(apiKeyAccount), key, context, std::move(done));
}

void KeychainManager::saveAsync(const QString& key, const QString& data, QObject* context,
                                Completion done) {
    // The Secret Service takes the value as a C string: a NUL would cut it short and the
    // item would hold something other than what was asked for.
    if (data.contains(QChar(u'\0'))) {
        QMetaObject::invokeMethod(
            context,
            [done = std::move(done)] {
                done(Result{Status::Failed,
                            {},
                            QCoreApplication::translate("KeychainManager",
                                                        "The key contains a NUL character.")});
            },
            Qt::QueuedConnection);
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(data);
    start(job, context,
          [key, data, context, done = std::move(done)](QKeychain::Job* finished) mutable {
              if (finished->error() != QKeychain::NoError) {
                  classifyFailure(finished->error(), finished->errorString(), context,
                                  std::move(done));
                  return;
              }
              // A keyring whose confirmation prompt was dismissed stores nothing, yet the keychain
              // layer reports success: only the text read back counts as stored.
              KeychainManager::loadAsync(
                  key, context, [data, done = std::move(done)](const Result& readBack) {
                      if (readBack.ok() && readBack.text == data)
                          done(Result{Status::Ok, {}, {}});
                      else if (readBack.ok() || readBack.status == Status::NotFound)
                          done(
                              Result{Status::Denied,
                                     {},
                                     QCoreApplication::translate(
                                         "KeychainManager", "The keyring did not store the key.")});
                      else
                          done(readBack);
                  });
          });
}

void KeychainManager::deleteAsync(const QString& key, QObject* context, Completion done) {
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    start(job, context, [key, context, done = std::move(done)](QKeychain::Job* finished) mutable {
        if (finished->error() != QKeychain::NoError &&
            finished->error() != QKeychain::EntryNotFound) {
            classifyFailure(finished->error(), finished->errorString(), context, std::move(done));
            return;
        }
        // Nothing left under the key is what a delete asks for. An item in a locked keyring
        // is left alone, yet the keychain layer reports success: ask the service what is left.
        searchItems(itemAttributes(key), context,
                    [done = std::move(done)](std::optional<std::pair<int, int>> items) {
                        if (items && items->second > 0)
                            done(Result{Status::Locked, {}, lockedText()});
                        else if (items && items->first > 0)
                            done(Result{Status::Failed,
                                        {},
                                        QCoreApplication::translate("KeychainManager",
                                                                    "The keyring kept the key.")});
                        else
                            done(Result{Status::Ok, {}, {}});
                    });
    });
}
