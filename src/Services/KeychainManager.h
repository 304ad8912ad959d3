#pragma once

#include <QString>

#include <optional>

// Short secret texts in the user's Secret Service keychain, one generic-password item per
// account name under the service "com.orvne.app". Every call is synchronous and goes to the
// keychain; nothing is kept in memory, nothing is logged and there is no plaintext fall-back.
class KeychainManager {
public:
    // Stores `data` for `key`, replacing an earlier item in one step. True when stored.
    static bool save(const QString& key, const QString& data);
    // The stored text, or nothing when there is no item, it is not valid UTF-8, or the
    // keychain cannot be reached.
    static std::optional<QString> load(const QString& key);
    // True when no item is left for `key` afterwards (also when there was none).
    static bool deleteItem(const QString& key);
};
