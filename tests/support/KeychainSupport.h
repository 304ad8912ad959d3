#pragma once

#include "Services/KeychainManager.h"

#include <QMetaType>

Q_DECLARE_METATYPE(KeychainManager::Status)

// Test helpers: run one keychain call and wait (through the event loop, up to a generous
// limit) for its answer. A call that never answers gives Failed with the message "no answer".
namespace KeychainWait {
KeychainManager::Result load(const QString& key);
KeychainManager::Result save(const QString& key, const QString& data);
KeychainManager::Result remove(const QString& key);
} // namespace KeychainWait
