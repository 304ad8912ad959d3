#pragma once

#include "OrvneApp.h"
#include "support/QuickSupport.h"
#include "support/RecordingServerControl.h"
#include "support/TestSupport.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

// The application's window, loaded from the real QML module, over a supervisor stand-in
// in a fresh data folder.
struct ShellHarness {
    // Assistive technology hears of changes again once the window is gone (see ~ShellHarness).
    struct Unsilence {
        ~Unsilence();
    } unsilence;
    ScopedDataHome home;
    RecordingServerControl server;
    ORVNEApp app{&server};
    QmlWindow ui;
    QQmlApplicationEngine& engine = ui.engine;
    QQuickWindow* window = nullptr;

    // With `onboardingDone`, the stored preferences open the window on the tabs, with
    // `defaultDuration` as the stored default duration.
    explicit ShellHarness(bool onboardingDone = false, double defaultDuration = 1500);
    // Silences accessibility change events while the window is torn down, as quitting does.
    ~ShellHarness();
    // Loads the window and waits until it is exposed.
    bool load();

    QObject* find(const QString& name) const;
    QQuickItem* item(const QString& name) const;
    QObject* findInside(const QString& parent, const QString& name) const;
};

// The `text` property of an object, or "<missing>".
QString textOf(QObject* object);
// Every visible, enabled item under `root` whose class derives from `className`.
QList<QQuickItem*> itemsInheriting(QQuickItem* root, const char* className);
