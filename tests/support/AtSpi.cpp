/*
 * Lets tests read the accessibility tree of a process over the AT-SPI bus, trigger its actions,
 * and record the events it sends. Each query runs on a worker thread with a named bus connection
 * of its own (onWorker), while the calling thread keeps serving events so the application under
 * test can answer even when it is this same process. walk finds the application registered for a
 * process id, then reads it depth first into a flat list of nodes that point to their parent by
 * index. EventRecorder keeps a Receiver on a thread of its own that subscribes to event signals,
 * and reads what it collected under a mutex.
 */
#include "support/AtSpi.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QtTest>

#include <atomic>

#include <unistd.h>

namespace {

// An accessible object on the bus: the connection that serves it and its path.
struct Reference {
    QString service;
    QDBusObjectPath path;
};

} // namespace

// The declaration sits outside the namespace because it specialises a Qt template at global scope;
// QVariant and QDBusArgument need it to carry a Reference.
Q_DECLARE_METATYPE(Reference)

namespace {

// Marshals a Reference as a D-Bus structure of a string and an object path, the (so) form AT-SPI
// uses for object references.
QDBusArgument& operator<<(QDBusArgument& argument, const Reference& reference) {
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

// The reverse of the operator above; children() relies on it to stream a whole array of references
// out of a reply.
const QDBusArgument& operator>>(const QDBusArgument& argument, Reference& reference) {
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

// The function-local static runs the registration once, and C++ makes its initialisation
// thread-safe, so several worker threads may call this.
void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<Reference>();
        qDBusRegisterMetaType<QList<Reference>>();
        return true;
    }();
    Q_UNUSED(registered);
}

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kAction = QStringLiteral("org.a11y.atspi.Action");
const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
constexpr int kCallTimeoutMs = 60000;
// An upper bound on the nodes one walk records, so a huge or endlessly growing tree still ends the
// walk.
constexpr int kMostNodes = 20000;

// Collapses each run of whitespace to one space and trims, so "  Start\n  Session " and "Start
// Session" compare equal.
QString normalised(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return QString(text).replace(blanks, QStringLiteral(" ")).trimmed();
}

// Blocking calls on a connection of the worker thread.
class Client {
public:
    explicit Client(const QDBusConnection& connection) : m_connection(connection) {}

    // Returns the reply's arguments, or an empty list on an error reply or a timeout; the error
    // text is written only when a pointer is given, e.g. "org.a11y.atspi.Accessible.GetRole on
    // /path: message".
    QList<QVariant> call(const QString& service, const QString& path, const QString& interface,
                         const QString& method, const QList<QVariant>& arguments = {},
                         QString* error = nullptr) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = m_connection.call(message, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            if (error)
                *error = QStringLiteral("%1.%2 on %3: %4")
                             .arg(interface, method, path, reply.errorMessage());
            return {};
        }
        return reply.arguments();
    }

    // Properties.Get answers with a variant wrapped in QDBusVariant, unwrapped here to a string; a
    // failed call gives an empty string, the same as an empty name.
    QString property(const QString& service, const QString& path, const QString& name) {
        const QList<QVariant> reply =
            call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {kAccessible, name});
        return reply.isEmpty() ? QString()
                               : reply.first().value<QDBusVariant>().variant().toString();
    }

    // The names of the Action interface's actions, in their order.
    QStringList actionNames(const QString& service, const QString& path) {
        // GetActions answers with an array of (name, description, key binding) structures; only
        // names are kept, so a name's position in the list is the index DoAction expects.
        const QList<QVariant> reply = call(service, path, kAction, QStringLiteral("GetActions"));
        QStringList names;
        if (reply.isEmpty())
            return names;
        const QDBusArgument actions = reply.first().value<QDBusArgument>();
        actions.beginArray();
        while (!actions.atEnd()) {
            QString name, description, keyBinding;
            actions.beginStructure();
            actions >> name >> description >> keyBinding;
            actions.endStructure();
            names.append(name);
        }
        actions.endArray();
        return names;
    }

    QList<Reference> children(const QString& service, const QString& path, QString* error) {
        const QList<QVariant> reply =
            call(service, path, kAccessible, QStringLiteral("GetChildren"), {}, error);
        QList<Reference> references;
        if (!reply.isEmpty())
            reply.first().value<QDBusArgument>() >> references;
        return references;
    }

    // Asks the bus daemon which process owns a connection; 0 when the call fails.
    quint32 processOf(const QString& service) {
        const QList<QVariant> reply =
            call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus"),
                 QStringLiteral("GetConnectionUnixProcessID"), {service});
        return reply.isEmpty() ? 0 : reply.first().toUInt();
    }

    // Each field comes from its own blocking call; a call that fails leaves that field at its
    // default, so an object that disappears midway still yields a partial node.
    AtSpi::Node node(const QString& service, const QString& path) {
        AtSpi::Node node;
        node.path = path;
        QList<QVariant> reply = call(service, path, kAccessible, QStringLiteral("GetRole"));
        node.role = reply.isEmpty() ? 0 : reply.first().toUInt();
        reply = call(service, path, kAccessible, QStringLiteral("GetRoleName"));
        node.roleName = reply.isEmpty() ? QString() : reply.first().toString();
        node.name = property(service, path, QStringLiteral("Name"));
        node.description = property(service, path, QStringLiteral("Description"));
        reply = call(service, path, kAccessible, QStringLiteral("GetState"));
        if (!reply.isEmpty()) {
            // The state set arrives as 32-bit words; word i is shifted by 32 * i, so words {0x5,
            // 0x2} give the mask 0x0000000200000005. Words past the second are ignored.
            const QList<uint> words = qdbus_cast<QList<uint>>(reply.first());
            for (int i = 0; i < words.size() && i < 2; ++i)
                node.states |= quint64(words.at(i)) << (32 * i);
        }
        reply = call(service, path, kAccessible, QStringLiteral("GetInterfaces"));
        node.interfaces = reply.isEmpty() ? QStringList() : reply.first().toStringList();
        if (node.interfaces.contains(kAction))
            node.actions = actionNames(service, path);
        if (node.interfaces.contains(QStringLiteral("org.a11y.atspi.Component"))) {
            // Asks for extents relative to the window rather than the screen.
            constexpr uint windowCoordinates = 1;
            reply = call(service, path, QStringLiteral("org.a11y.atspi.Component"),
                         QStringLiteral("GetExtents"), {windowCoordinates});
            if (!reply.isEmpty()) {
                int x = 0, y = 0, width = 0, height = 0;
                const QDBusArgument extents = reply.first().value<QDBusArgument>();
                extents.beginStructure();
                extents >> x >> y >> width >> height;
                extents.endStructure();
                node.extents = QRect(x, y, width, height);
            }
        }
        if (node.interfaces.contains(QStringLiteral("org.a11y.atspi.Text"))) {
            // A start offset of 0 and an end of -1 read the whole text.
            reply = call(service, path, QStringLiteral("org.a11y.atspi.Text"),
                         QStringLiteral("GetText"), {0, -1});
            node.text = reply.isEmpty() ? QString() : reply.first().toString();
        }
        return node;
    }

private:
    QDBusConnection m_connection;
};

// The application of `processId` among the registry's children; empty when it is not
// registered.
Reference applicationOf(Client& client, qint64 processId, QString* error, qsizetype* count) {
    // The count is filled in even when nothing matches, so the caller can report how many
    // applications were registered.
    const QList<Reference> applications = client.children(kRegistry, kRootPath, error);
    if (count)
        *count = applications.size();
    // The first application whose connection belongs to the process wins.
    for (const Reference& application : applications)
        if (client.processOf(application.service) == quint32(processId))
            return application;
    return {};
}

// Runs `work` with a client on a connection of its own, on a worker thread, while the
// calling thread keeps serving events.
template <typename Work> void onWorker(const QString& address, Work work) {
    registerTypes();
    // Each call gets a fresh connection name, because a name reused while a previous connection
    // lingers would return that connection.
    static std::atomic<int> connections{0};
    const QString connectionName = QStringLiteral("atspi-client-%1").arg(++connections);
    std::atomic<bool> done{false};
    // The lambda captures locals by reference; this function does not return before the thread has
    // finished.
    QThread* worker = QThread::create([&] {
        {
            // The inner block destroys the connection and the client before disconnectFromBus
            // drops the named connection.
            QDBusConnection connection = QDBusConnection::connectToBus(address, connectionName);
            Client client(connection);
            work(connection, client);
        }
        QDBusConnection::disconnectFromBus(connectionName);
        done = true;
    });
    worker->start();
    (void)QTest::qWaitFor([&] { return done.load(); }, 10 * 60 * 1000);
    worker->wait();
    delete worker;
}

// Reports in tree.error when the bus is unreachable or the process has no registered application;
// otherwise the tree holds what was walked.
AtSpi::Tree walk(QDBusConnection& connection, Client& client, qint64 processId) {
    AtSpi::Tree tree;
    if (!connection.isConnected()) {
        tree.error = QStringLiteral("cannot connect to the accessibility bus: ") +
                     connection.lastError().message();
        return tree;
    }
    QString error;
    qsizetype applications = 0;
    const Reference own = applicationOf(client, processId, &error, &applications);
    if (own.service.isEmpty()) {
        tree.error = QStringLiteral("process %1 is not registered on the "
                                    "accessibility bus (%2 applications; %3)")
                         .arg(processId)
                         .arg(applications)
                         .arg(error);
        return tree;
    }
    // Depth first, parents before children, in the children's order.
    struct Pending {
        QString path;
        int parent;
        int depth;
    };
    // The stack starts at the application's root, with no parent (-1) and depth 0.
    QList<Pending> stack{{own.path.path(), -1, 0}};
    // Reaching kMostNodes stops the walk quietly, leaving the remaining entries unvisited.
    while (!stack.isEmpty() && tree.nodes.size() < kMostNodes) {
        const Pending next = stack.takeLast();
        AtSpi::Node node = client.node(own.service, next.path);
        node.parent = next.parent;
        node.depth = next.depth;
        // This node's index is the parent recorded for each child pushed below.
        const int index = int(tree.nodes.size());
        tree.nodes.append(node);
        const QList<Reference> children = client.children(own.service, next.path, &error);
        // Children are pushed in reverse so takeLast pops the first one next: A, B, C are pushed
        // as C, B, A and A is read first, which keeps the list in document order.
        for (auto child = children.crbegin(); child != children.crend(); ++child)
            if (child->service == own.service)
                stack.append({child->path.path(), index, next.depth + 1});
    }
    return tree;
}

} // namespace

namespace AtSpi {

// An empty needle matches any tree; names and descriptions are always searched, text only when
// andText, all case-insensitive after both sides are normalised.
bool Tree::carries(const QString& text, bool andText) const {
    const QString needle = normalised(text);
    if (needle.isEmpty())
        return true;
    for (const Node& node : nodes) {
        if (normalised(node.name).contains(needle, Qt::CaseInsensitive) ||
            normalised(node.description).contains(needle, Qt::CaseInsensitive))
            return true;
        if (andText && normalised(node.text).contains(needle, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The pointers point into nodes and stay valid only while that list is not changed.
QList<const Node*> Tree::find(const std::function<bool(const Node&)>& match) const {
    QList<const Node*> found;
    for (const Node& node : nodes)
        if (match(node))
            found.append(&node);
    return found;
}

// One line per node, indented two spaces per depth level; names are cut to 80 characters and
// descriptions to 60. Hidden and disabled are flagged when the state is absent, focused when
// present, e.g. a showing, enabled button at depth 1 named Start with one action reads "  push
// button "Start" {Press}".
QString Tree::dump() const {
    QStringList lines;
    for (const Node& node : nodes)
        lines.append(QStringLiteral("%1%2 \"%3\"%4%5%6%7%8")
                         .arg(QString(2 * node.depth, QLatin1Char(' ')), node.roleName,
                              node.name.left(80),
                              node.description.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" (%1)").arg(node.description.left(60)),
                              node.showing() ? QString() : QStringLiteral(" [hidden]"),
                              node.enabled() ? QString() : QStringLiteral(" [disabled]"),
                              node.focused() ? QStringLiteral(" [focused]") : QString(),
                              node.actions.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" {%1}").arg(node.actions.join(u','))));
    return lines.join(QLatin1Char('\n'));
}

// Asks the session bus for the accessibility bus's address; empty when that service does not
// answer or the reply carries no argument.
QString busAddress() {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(message, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().toString();
}

Tree ownTree(const QString& address) {
    return treeOf(address, ::getpid());
}

// Walks again until a walk reports no error or patienceMs runs out, and returns the last walk
// either way, so the caller still has to check its error.
Tree ownTreeOnceRegistered(const QString& address, int patienceMs) {
    Tree walked;
    (void)QTest::qWaitFor(
        [&] {
            walked = ownTree(address);
            return walked.error.isEmpty();
        },
        patienceMs);
    return walked;
}

Tree treeOf(const QString& address, qint64 processId) {
    Tree tree;
    onWorker(address, [&](QDBusConnection& connection, Client& client) {
        tree = walk(connection, client, processId);
    });
    return tree;
}

// True only when the action named is listed on the object at path and DoAction answers true; no
// connection, no registered application or an unknown name all give false.
bool doAction(const QString& address, const QString& path, const QString& action) {
    bool accepted = false;
    onWorker(address, [&](QDBusConnection& connection, Client& client) {
        if (!connection.isConnected())
            return;
        const Reference own = applicationOf(client, ::getpid(), nullptr, nullptr);
        if (own.service.isEmpty())
            return;
        // The first action with this name is the one triggered.
        const int index = int(client.actionNames(own.service, path).indexOf(action));
        if (index < 0)
            return;
        const QList<QVariant> done =
            client.call(own.service, path, kAction, QStringLiteral("DoAction"), {index});
        accepted = !done.isEmpty() && done.first().toBool();
    });
    return accepted;
}

// ---- EventRecorder ----

class Receiver : public QObject {
    Q_OBJECT
public:
    // Touched from two threads: events only under this mutex, listening through the atomic.
    QMutex mutex;
    QStringList events;
    std::atomic<bool> listening{false};

public Q_SLOTS:
    // Runs on the recorder's thread for each event signal and stores one line: the signal's
    // member, the object's path, then each argument as text, with variants unwrapped first.
    void record(const QDBusMessage& message) {
        QStringList parts{message.member(), message.path()};
        for (const QVariant& argument : message.arguments()) {
            const QVariant value = argument.canConvert<QDBusVariant>()
                                       ? argument.value<QDBusVariant>().variant()
                                       : argument;
            parts.append(value.toString());
        }
        QMutexLocker lock(&mutex);
        events.append(parts.join(QLatin1Char(' ')));
    }
};

struct EventRecorder::Private {
    QThread thread;
    Receiver* receiver = nullptr;
    QString connectionName;
};

// The receiver has no parent and is moved to the recorder's thread, so its slot and the bus
// connection live there; the setup is queued to that thread, so the constructor may return before
// listening is set, and callers check isListening().
EventRecorder::EventRecorder(const QString& address) : d(new Private) {
    static std::atomic<int> recorders{0};
    d->connectionName = QStringLiteral("atspi-events-%1").arg(++recorders);
    d->receiver = new Receiver;
    d->receiver->moveToThread(&d->thread);
    QObject::connect(&d->thread, &QThread::finished, d->receiver, &QObject::deleteLater);
    d->thread.start();
    const QString name = d->connectionName;
    Receiver* receiver = d->receiver;
    QMetaObject::invokeMethod(receiver, [receiver, address, name] {
        QDBusConnection connection = QDBusConnection::connectToBus(address, name);
        bool connected = connection.isConnected();
        // connected stays true only if every subscription and every RegisterEvent call succeed;
        // the call comes before && so each one still runs after a failure.
        for (const char* kind : {"Object", "Window", "Focus"})
            connected =
                connection.connect(QString(), QString(),
                                   QStringLiteral("org.a11y.atspi.Event.") + QLatin1String(kind),
                                   QString(), receiver, SLOT(record(QDBusMessage))) &&
                connected;
        // A screen reader tells the registry what it listens to; applications send only
        // the events someone listens to.
        for (const char* event : {"object:", "window:", "focus:"}) {
            QDBusMessage message = QDBusMessage::createMethodCall(
                kRegistry, QStringLiteral("/org/a11y/atspi/registry"), kRegistry,
                QStringLiteral("RegisterEvent"));
            message << QString::fromLatin1(event);
            connected = connection.call(message, QDBus::Block, kCallTimeoutMs).type() ==
                            QDBusMessage::ReplyMessage &&
                        connected;
        }
        receiver->listening = connected;
    });
}

EventRecorder::~EventRecorder() {
    const QString name = d->connectionName;
    Receiver* receiver = d->receiver;
    // The receiver's hooks go while it lives: the bus thread closes the connection later, and
    // would otherwise reach for a receiver that its own thread has already deleted.
    QMetaObject::invokeMethod(
        receiver,
        [receiver, name] {
            // Looks up the connection opened under this name in the constructor.
            QDBusConnection connection(name);
            for (const char* kind : {"Object", "Window", "Focus"})
                connection.disconnect(QString(), QString(),
                                      QStringLiteral("org.a11y.atspi.Event.") + QLatin1String(kind),
                                      QString(), receiver, SLOT(record(QDBusMessage)));
            QDBusConnection::disconnectFromBus(name);
        },
        Qt::BlockingQueuedConnection);
    // Stopping the thread emits finished, which schedules the receiver's deletion; wait() returns
    // only once the thread is done, before Private is freed.
    d->thread.quit();
    d->thread.wait();
    delete d;
}

// Stays false until the setup on the recorder's thread has finished with every step succeeding.
bool EventRecorder::isListening() const {
    return d->receiver->listening;
}

// Returns a copy taken under the mutex, so record can keep appending meanwhile.
QStringList EventRecorder::events() const {
    QMutexLocker lock(&d->receiver->mutex);
    return d->receiver->events;
}

} // namespace AtSpi

#include "AtSpi.moc"
