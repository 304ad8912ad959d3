#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Short secret texts in the user's Secret Service keychain, one generic-password item per
// account name under the service "com.orvne.app". Every call starts one keychain job and
// returns at once; the answer comes later on the main thread. Nothing is kept in memory,
// nothing is logged and there is no plaintext fall-back.
class KeychainManager {
public:
    // What the keychain answered.
    enum class Status {
        Ok,
        NotFound,  // no item for the key
        NoService, // no Secret Service on this desktop (nothing owns or can start it)
        Locked,    // the keyring is locked and was not unlocked (its prompt was dismissed
                   // or could not be shown)
        Denied,    // the keyring or the user refused (a dismissed confirmation, no access)
        Failed,    // anything else, including text that is not valid UTF-8
    };
    struct Result {
        Status status = Status::Failed;
        QString text;    // the stored text, for a load that succeeded
        QString message; // what the keyring said, for anything but Ok and NotFound
        bool ok() const { return status == Status::Ok; }
    };
    using Completion = std::function<void(const Result&)>;

    // The account of the user's Gemini API key, the only item the application keeps.
    static constexpr const char* apiKeyAccount = "GeminiAPIKey";
    // Reads the API key: loadAsync() of apiKeyAccount.
    static void loadAPIKey(QObject* context, Completion done);
    // Stores the API key: saveAsync() under apiKeyAccount.
    static void saveAPIKey(const QString& key, QObject* context, Completion done);

    // Each starts one keychain job and returns at once; `done` runs on the main thread with
    // the keychain's real answer (which may take as long as a keyring prompt stays open),
    // and never once `context` is gone.
    static void loadAsync(const QString& key, QObject* context, Completion done);
    // Stores `data` for `key`, replacing an earlier item in one step.
    static void saveAsync(const QString& key, const QString& data, QObject* context,
                          Completion done);
    // Ok when no item is left for `key` afterwards (also when there was none).
    static void deleteAsync(const QString& key, QObject* context, Completion done);
};
