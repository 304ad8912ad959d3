#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;
Q_MOC_INCLUDE(<QQuickWindow>)

// What the window says about the data store (preferences, history, the saved countdown).
// A store that cannot be used when the window opens replaces the whole content with an
// explanation naming the file and the reason, and a way to try again; a damaged store that
// was replaced by a new one is announced once, naming the kept file; a store that fails
// while in use is announced once by an alert, and then said for as long as it cannot save (the
// notice names the file, the reason and the finished sessions kept until they can be saved),
// with a way to try again once the cause is fixed. Finished sessions that the last run kept
// beside the store are announced once they are saved, and those of them that could not be read
// once found, naming where what held them was set aside.
//
// Opening the store checks only what start reads; the check of the whole file starts once
// the window has drawn its first frame, and damage found by it is announced like damage found
// at opening.
class StoreStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool usable READ usable NOTIFY statusChanged)
    Q_PROPERTY(QString problemTitle READ problemTitle CONSTANT)
    Q_PROPERTY(QString problemText READ problemText NOTIFY statusChanged)
    Q_PROPERTY(QString problemHint READ problemHint NOTIFY statusChanged)
    Q_PROPERTY(bool showingReplacedNotice READ showingReplacedNotice NOTIFY statusChanged)
    Q_PROPERTY(QString replacedTitle READ replacedTitle CONSTANT)
    Q_PROPERTY(QString replacedText READ replacedText NOTIFY statusChanged)
    Q_PROPERTY(bool showingFailureAlert READ showingFailureAlert NOTIFY statusChanged)
    Q_PROPERTY(QString failureTitle READ failureTitle CONSTANT)
    Q_PROPERTY(QString failureText READ failureText NOTIFY statusChanged)
    // The store failed while in use and has not been opened again.
    Q_PROPERTY(bool failing READ failing NOTIFY statusChanged)
    Q_PROPERTY(QString noticeTitle READ noticeTitle NOTIFY statusChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY statusChanged)
    // The sessions that the last run kept and this one saved, or could not read.
    Q_PROPERTY(bool showingEarlierRunNotice READ showingEarlierRunNotice NOTIFY statusChanged)
    Q_PROPERTY(QString earlierRunTitle READ earlierRunTitle CONSTANT)
    Q_PROPERTY(QString earlierRunText READ earlierRunText NOTIFY statusChanged)
    // Try Again is under way (the store is tried on a worker).
    Q_PROPERTY(bool trying READ trying NOTIFY statusChanged)

public:
    explicit StoreStatus(QObject* parent = nullptr);

    bool usable() const { return m_usable; }
    QString problemTitle() const;
    QString problemText() const { return m_problemText; }
    QString problemHint() const;
    bool showingReplacedNotice() const { return !m_replacedText.isEmpty(); }
    QString replacedTitle() const;
    QString replacedText() const { return m_replacedText; }
    bool showingFailureAlert() const { return !m_failureText.isEmpty(); }
    QString failureTitle() const;
    QString failureText() const { return m_failureText; }
    bool failing() const { return m_failing; }
    bool trying() const { return m_retrying; }
    QString noticeTitle() const;
    QString noticeText() const;
    bool showingEarlierRunNotice() const { return !m_earlierRunText.isEmpty(); }
    QString earlierRunTitle() const;
    QString earlierRunText() const { return m_earlierRunText; }

    // Opens the store again, after the user fixed what was wrong: the one that could not be
    // opened, or the one that failed while in use (which then writes what it kept).
    Q_INVOKABLE void retry();
    Q_INVOKABLE void dismissReplacedNotice();
    Q_INVOKABLE void dismissFailureAlert();
    Q_INVOKABLE void dismissEarlierRunNotice();
    // Starts the store's check of the whole file once `window` has drawn its first frame.
    Q_INVOKABLE void checkAfterFirstFrame(QQuickWindow* window);

Q_SIGNALS:
    void statusChanged();

private:
    void evaluate();
    void storeFailed();
    void storeFailureAmended();
    QString failureAlertText() const;
    void storeReplaced();
    void storeReopened();
    void retried();
    QString replacedNotice() const;
    // What to do once the cause is fixed, room on the disk given as the example.
    QString fullDiskHint() const;
    static QString keptText(int kept, int inMemory);
    void updateEarlierRunText();

    bool m_usable = false;
    QString m_problemText;
    QString m_replacedText;
    QString m_failureText;
    QString m_earlierRunText;
    QString m_earlierRunSaid; // what was last said of the last run, dismissed or not
    bool m_failing = false;
    bool m_retryFailed = false;
    bool m_retrying = false;
    QMetaObject::Connection m_failureConnection;
    QMetaObject::Connection m_replacedConnection;
    QMetaObject::Connection m_reopenedConnection;
    QMetaObject::Connection m_amendedConnection;
    bool m_frameShown = false;
};
