#pragma once

#include "OrvneApp.h"
#include "support/RecordingServerControl.h"
#include "support/TestSupport.h"

#include <QQmlApplicationEngine>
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
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;

    // With `onboardingDone`, the stored preferences open the window on the tabs.
    explicit ShellHarness(bool onboardingDone = false);
    // Silences accessibility change events while the window is torn down, as quitting does.
    ~ShellHarness();
    // Loads the window and waits until it is exposed.
    bool load();

    QObject* find(const QString& name) const;
    QQuickItem* item(const QString& name) const;
    QObject* findInside(const QString& parent, const QString& name) const;
};

// A real click in the middle of a visible item.
bool clickItem(QQuickWindow* window, QQuickItem* item);
// The `text` property of an object, or "<missing>".
QString textOf(QObject* object);
// Every visible, enabled item under `root` whose class derives from `className`.
QList<QQuickItem*> itemsInheriting(QQuickItem* root, const char* className);
