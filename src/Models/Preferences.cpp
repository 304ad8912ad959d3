#include "Models/Preferences.h"

#include "Platform/Defaults.h"

Preferences::Preferences(Defaults& store) : QObject(&store), m_store(store) {
    read();
    // A store opened again after a failure: preferences that could not be read are read now;
    // a change it refused is written now.
    connect(&store, &Defaults::reopened, this, [this] {
        if (!m_store.isOpen())
            return;
        if (!m_readable)
            reload();
        else if (m_refused)
            m_refused = !m_value.save(m_store);
    });
}

void Preferences::read() {
    const auto stored = UserPreferences::loadIfReadable(m_store);
    m_readable = stored.has_value();
    m_value = stored.value_or(UserPreferences{});
}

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
    read();
    Q_EMIT changed();
}

void Preferences::set(const UserPreferences& preferences) {
    m_value = preferences;
    announceAndSave();
}

void Preferences::announceAndSave() {
    Q_EMIT changed();
    m_refused = !m_value.save(m_store);
}
