#pragma once

#include "Models/UserPreferences.h"

#include <QObject>

class Defaults;

// The user's preferences as the process shares them: one record per store, which every holder
// (the session engine, onboarding, the root view) reads and changes in place, so that no
// holder writes an older copy back over another's change. Every change is announced and then
// stored at once, as the whole record (UserPreferences::save()).
class Preferences : public QObject {
    Q_OBJECT

public:
    // The preferences of `store`, read from it on first use; they live as long as the store.
    static Preferences& of(Defaults& store);
    // The preferences of the standard store.
    static Preferences& standard();

    const UserPreferences& value() const { return m_value; }

    // Reads the stored record again: the defaults when nothing readable is stored.
    void reload();
    // Replaces the record.
    void set(const UserPreferences& preferences);
    // Changes the record in place, e.g. change([&](UserPreferences& p) { p.lastGoal = goal; }).
    template <typename Change> void change(Change&& apply) {
        apply(m_value);
        announceAndSave();
    }

Q_SIGNALS:
    // After every change, reload included.
    void changed();

private:
    explicit Preferences(Defaults& store);
    void read();
    void announceAndSave();

    Defaults& m_store;
    UserPreferences m_value;
    // Whether m_value was read from the store (not the defaults after a failed read), and
    // whether the store refused its last change.
    bool m_readable = false;
    bool m_refused = false;
};
