#pragma once

#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// The user-defaults store: typed key-value rows (integer, real, text, blob) in one
// SQLite file. A missing row is an absent key. Every write touches only its own rows;
// a group of writes that belong together goes through write() as one transaction, so
// another process never reads half of it.
class Defaults {
public:
    explicit Defaults(const QString& filePath);
    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    // $XDG_DATA_HOME/orvne/defaults.sqlite3 (by default ~/.local/share/orvne/).
    static QString standardPath();
    // The process's store at standardPath(), opened on first use.
    static Defaults& standard();
    // Closes the process's store; the next standard() opens standardPath() again.
    // Tests use this after pointing XDG_DATA_HOME at a fresh folder.
    static void resetStandard();

    bool isOpen() const { return m_db != nullptr; }
    QString filePath() const { return m_path; }

    // The stored value with its stored type (qlonglong, double, QString or QByteArray),
    // or nothing when the key is absent.
    std::optional<QVariant> value(const QString& key) const;
    bool contains(const QString& key) const { return value(key).has_value(); }

    // Typed reads with the usual coercions and defaults (0, 0.0, false) for an absent key.
    qint64 integer(const QString& key) const;
    double doubleValue(const QString& key) const;
    bool boolean(const QString& key) const;
    // Text for a text value, or a number written as text; nothing otherwise.
    std::optional<QString> string(const QString& key) const;
    // The bytes of a blob or text value; nothing otherwise.
    std::optional<QByteArray> data(const QString& key) const;

    // Stores a value: bool, int and qlonglong as integer, double as real, QString as
    // text, QByteArray as blob. An invalid QVariant removes the key.
    bool set(const QString& key, const QVariant& value);
    bool remove(const QString& key);

    // Stores (or, for an invalid QVariant, removes) every entry in one transaction,
    // in the order given. Either all of them land or none.
    bool write(const QList<QPair<QString, QVariant>>& entries);

    QStringList keys() const;

private:
    bool writeOne(const QString& key, const QVariant& value);
    bool exec(const char* sql);

    QString m_path;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select = nullptr;
    sqlite3_stmt* m_upsert = nullptr;
    sqlite3_stmt* m_delete = nullptr;
    mutable QMutex m_mutex;
};
