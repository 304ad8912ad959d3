#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

// An assistive technology's view of this process: its accessibility tree as an AT-SPI
// client (a screen reader such as Orca) reads it from the accessibility bus, through
// QtDBus, never through the in-process QAccessible API.
//
// The application answers AT-SPI calls on its main thread, so every call here runs on a
// worker thread of its own while the calling thread keeps serving events; the calls may
// block, the application never does.
namespace AtSpi {

// The AT-SPI roles and states the tests look for.
enum Role : quint32 {
    RoleLabel = 29,
    RolePasswordText = 40,
    RolePushButton = 43,
    RoleText = 61,
};
enum State : quint32 {
    StateEnabled = 8,
    StateFocusable = 11,
    StateFocused = 12,
    StateSensitive = 24,
    StateShowing = 25,
    StateVisible = 30,
};

struct Node {
    QString path;
    quint32 role = 0;
    QString roleName;
    QString name;
    QString description;
    QString text; // the Text interface's whole content, for nodes that have one
    QStringList interfaces;
    QStringList actions; // the Action interface's action names, for nodes that have one
    quint64 states = 0;
    // Where the node lies in its window (the Component interface's extents in window
    // coordinates), for nodes that have one.
    QRect extents;
    int parent = -1; // index into the tree, -1 for the application
    int depth = 0;

    bool has(State state) const { return states & (quint64(1) << state); }
    bool showing() const { return has(StateShowing) && has(StateVisible); }
    bool focused() const { return has(StateFocused); }
    // What a screen reader announces as usable: enabled and sensitive.
    bool enabled() const { return has(StateEnabled) && has(StateSensitive); }
};

// The nodes of one walk, parents before their children.
struct Tree {
    QList<Node> nodes;
    QString error; // why the walk failed, empty when it succeeded

    // True when a node's name or description holds `text` (case and runs of white space
    // aside), or, with `andText`, its text content does.
    bool carries(const QString& text, bool andText = false) const;
    QList<const Node*> find(const std::function<bool(const Node&)>& match) const;
    // One line per node, indented by depth: for failure messages.
    QString dump() const;
};

// The accessibility bus of the session (org.a11y.Bus), started by D-Bus activation when it
// does not run yet; empty when the session has none.
QString busAddress();

// This process's tree, walked from the registry's root down through the application
// whose connection belongs to this process. Waits, serving events, for the walk to end;
// an application not registered yet gives a tree with an error.
Tree ownTree(const QString& address);
// ownTree() once the bridge has registered the application (a moment after the bus appears),
// waiting for that, serving events, for `patienceMs` at most.
Tree ownTreeOnceRegistered(const QString& address, int patienceMs);
// The same for another process, by its process id.
Tree treeOf(const QString& address, qint64 processId);

// Runs the action named `action` of the node at `path` of this process, as a screen
// reader's "activate" does, through the Action interface on the bus. False when the node
// offers no such action or the call failed; true says only that the application accepted
// the call, not that anything happened.
bool doAction(const QString& address, const QString& path, const QString& action);

// Every AT-SPI event signal (org.a11y.atspi.Event.*) the accessibility bus carries while
// it exists, recorded on a thread of its own. It registers as a listener for all events,
// as a screen reader does, so the application sends them.
class EventRecorder {
public:
    explicit EventRecorder(const QString& address);
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    bool isListening() const;
    // Every signal so far, as "member path arguments…" lines.
    QStringList events() const;

private:
    struct Private;
    Private* d;
};

} // namespace AtSpi
