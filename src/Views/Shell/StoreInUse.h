#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What a launch says when another copy of the application already uses its data store and
// that copy is out of reach: in another login (or on another computer, where the network
// file system carries the store's lock), where this launch cannot bring its window forward. It
// opens only a small alert with the reason and Quit; it reads and writes nothing of the store.
class StoreInUse : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made at start when the data store is in use")
    Q_PROPERTY(QString titleText READ titleText CONSTANT)
    Q_PROPERTY(QString messageText READ messageText CONSTANT)

public:
    // What the launch's process ends with: it did not open the application.
    static constexpr int exitCode = 1;

    explicit StoreInUse(const QString& storePath, QObject* parent = nullptr);

    QString titleText() const;
    QString messageText() const;
    // The diagnostics line written when the alert opens.
    QString logLine() const;

    // The alert's Quit, its window closed, or a quit signal.
    Q_INVOKABLE void quit();

Q_SIGNALS:
    void quitRequested();

private:
    QString m_storePath;
};
