#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Short secret texts in the user's Secret Service keychain, one generic-password item per
// account name under the service "com.orvne.app". Every call is synchronous and goes to the
// keychain; nothing is kept in memory, nothing is logged and there is no plaintext fall-back.
class KeychainManager {
public:
    // What the keychain answered.
    enum class Status {
        Ok,
        NotFound,  // no item for the key
        NoService, // no Secret Service on this desktop
        Denied,    // the user or the keyring refused (a dismissed prompt, a locked keyring)
        Failed,    // anything else, including text that is not valid UTF-8
    };
    struct Result {
        Status status = Status::Failed;
        QString text; // the stored text, for a load that succeeded
        bool ok() const { return status == Status::Ok; }
    };
    using Completion = std::function<void(const Result&)>;

    // Asynchronous forms for the main thread: each starts one keychain job and returns at
    // once; `done` runs on the main thread with the keychain's real answer (which may take
    // as long as a keyring prompt stays open), and never once `context` is gone.
    static void loadAsync(const QString& key, QObject* context, Completion done);
    static void saveAsync(const QString& key, const QString& data, QObject* context,
                          Completion done);
    static void deleteAsync(const QString& key, QObject* context, Completion done);

    // Stores `data` for `key`, replacing an earlier item in one step. True when stored.
    static bool save(const QString& key, const QString& data);
    // The stored text, or nothing when there is no item, it is not valid UTF-8, or the
    // keychain cannot be reached.
    static std::optional<QString> load(const QString& key);
    // True when no item is left for `key` afterwards (also when there was none).
    static bool deleteItem(const QString& key);
};
