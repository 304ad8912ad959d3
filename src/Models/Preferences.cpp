#include "Models/Preferences.h"

#include "Platform/Defaults.h"

Preferences::Preferences(Defaults& store)
    : QObject(&store), m_store(store), m_value(UserPreferences::load(store)) {}

Preferences& Preferences::of(Defaults& store) {
    auto* preferences = store.findChild<Preferences*>(QString(), Qt::FindDirectChildrenOnly);
    if (!preferences)
        preferences = new Preferences(store); // owned by the store
    return *preferences;
}

Preferences& Preferences::standard() {
    return of(Defaults::standard());
}

void Preferences::reload() {
    m_value = UserPreferences::load(m_store);
    Q_EMIT changed();
}

void Preferences::set(const UserPreferences& preferences) {
    m_value = preferences;
    announceAndSave();
}

void Preferences::announceAndSave() {
    Q_EMIT changed();
    m_value.save(m_store);
}
