// The real application on a real X server (Xvfb): what the window manager is told about its
// window. Its title text is empty in both title properties, and its window class is the one
// the desktop entry names.
#include "support/Patience.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#if defined(ORVNE_HAS_XCB)
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Deleter for xcb replies, which come from malloc and must be released with free; wrapping them in
// Reply frees each one on every return path.
struct Free {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

// Makes a round trip for the atom; only_if_exists is 0, so the server creates the name if it does
// not exist yet. A failed request yields XCB_ATOM_NONE rather than a null reply.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A property's bytes, or nothing when the window does not have it.
std::optional<QByteArray> windowProperty(xcb_connection_t* connection, xcb_window_t window,
                                         const char* name) {
    // Reads from offset 0 up to 4096 32-bit units of any type without deleting the property; a
    // longer value comes back cut short.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, atom(connection, name),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                               nullptr));
    // The server reports type NONE for a missing property. An existing but empty property still
    // returns an empty array, so callers can tell absent from empty.
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// The application's mapped top-level window, found by its class.
std::optional<xcb_window_t> applicationWindow(xcb_connection_t* connection, xcb_window_t root) {
    // Only direct children of the root are examined, in the stacking order the server returns;
    // deeper windows are not searched.
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        // Windows that are unmapped or have an unmapped ancestor are skipped, so a created but
        // hidden window is not matched.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const auto windowClass = windowProperty(connection, children[i], "WM_CLASS");
        // WM_CLASS begins with the instance name, so this prefix test matches on the instance
        // part; the first match wins.
        if (windowClass && windowClass->startsWith("ORVNE"))
            return children[i];
    }
    return std::nullopt;
}

// The value of a key of the desktop entry.
QString desktopEntry(const QString& key) {
    // A missing or unreadable file gives an empty string, which the class comparison then fails
    // against unless the class is empty too.
    QFile file(QStringLiteral(ORVNE_SOURCE_DIR "/src/Resources/com.orvne.app.desktop"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The first line starting with "key=" wins; mid skips the key and the '=', so "StartupWMClass"
    // (14 characters) starts the value at 15, and trimmed drops a trailing carriage return.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    return {};
}

} // namespace
#endif

class TestWindowX11 : public QObject {
    Q_OBJECT

public:
    // Its own processes and ports only, whoever starts it: the private test session.
    static void initMain() { enterPrivateTestSession(); }

private Q_SLOTS:
    void windowHasNoTitleTextAndTheDesktopEntrysClass();
    void sceneRendererFollowsOpenGLAndTheSetting();
};

// Starts the real binary on its own X display, bus and data home, then reads the window's
// properties straight from the X server rather than through Qt.
void TestWindowX11::windowHasNoTitleTextAndTheDesktopEntrysClass() {
#if !defined(ORVNE_HAS_XCB)
    QSKIP("built without xcb: there is no X11 window to look at");
#else
    // A missing Xvfb skips the test instead of failing it.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed (scripts/deps installs it)");
    VirtualDisplay display;
    QVERIFY2(!display.name().isEmpty(), "Xvfb did not start");
    PrivateBus bus;
    QVERIFY(bus.isRunning());
    // The scoped directory serves as both XDG_DATA_HOME and the working directory.
    ScopedDataHome home;

    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Forces the software Quick backend here; the second test removes this variable so the
    // application chooses for itself.
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    application.setProcessEnvironment(environment);
    application.setWorkingDirectory(home.path());
    // Merges stdout and stderr so one readAll sees both.
    application.setProcessChannelMode(QProcess::MergedChannels);
    application.start(QStringLiteral(ORVNE_BINARY_DIR "/src/ORVNE"), {});
    QVERIFY(application.waitForStarted(10000));

    xcb_connection_t* connection = xcb_connect(qPrintable(display.name()), nullptr);
    QVERIFY(connection && !xcb_connection_has_error(connection));
    // The guard disconnects on every exit, including the early returns a failing QVERIFY makes.
    const auto closeConnection = qScopeGuard([&] { xcb_disconnect(connection); });
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    std::optional<xcb_window_t> window;
    // The assignment inside the macro keeps the found window id once polling succeeds, for up to
    // 60 seconds.
    QTRY_VERIFY_WITH_TIMEOUT((window = applicationWindow(connection, root)).has_value(), 60000);
    // The delegate styles the window once the event loop runs: both titles become empty.
    QTRY_COMPARE_WITH_TIMEOUT(
        windowProperty(connection, *window, "_NET_WM_NAME").value_or("<none>"), QByteArray(),
        30000);
    QCOMPARE(windowProperty(connection, *window, "WM_NAME").value_or(QByteArray()), QByteArray());
    // The visible-name property must be absent altogether, not merely empty.
    QVERIFY(!windowProperty(connection, *window, "_NET_WM_VISIBLE_NAME"));

    // WM_CLASS is "instance\0class\0"; the desktop entry names the class.
    const QList<QByteArray> windowClass =
        windowProperty(connection, *window, "WM_CLASS")->split('\0');
    // Guards at(1): "instance\0class\0" splits into three parts, the last empty.
    QVERIFY(windowClass.size() >= 2);
    QCOMPARE(QString::fromUtf8(windowClass.at(1)), desktopEntry(QStringLiteral("StartupWMClass")));

    ::kill(pid_t(application.processId()), SIGTERM);
    QVERIFY(application.waitForFinished(30000));
    // A process killed by the signal reports CrashExit, so passing requires the application to end
    // normally with code 0 after SIGTERM.
    QCOMPARE(application.exitStatus(), QProcess::NormalExit);
    QCOMPARE(application.exitCode(), 0);
#endif
}

// Under Xvfb OpenGL is always Mesa drawing on the processor: the application asks it for its
// name at start and takes the software renderer, unless ORVNE_RENDERER says otherwise. Either
// way the window comes up.
void TestWindowX11::sceneRendererFollowsOpenGLAndTheSetting() {
#if !defined(ORVNE_HAS_XCB)
    QSKIP("built without xcb: there is no X11 window to look at");
#else
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed (scripts/deps installs it)");
    // One display, bus and X connection serve both cases; each case starts its own application.
    VirtualDisplay display;
    QVERIFY2(!display.name().isEmpty(), "Xvfb did not start");
    PrivateBus bus;
    QVERIFY(bus.isRunning());
    xcb_connection_t* connection = xcb_connect(qPrintable(display.name()), nullptr);
    QVERIFY(connection && !xcb_connection_has_error(connection));
    const auto closeConnection = qScopeGuard([&] { xcb_disconnect(connection); });
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    // An empty setting means ORVNE_RENDERER stays unset. Each expected text is matched as a
    // prefix, so whatever follows it on the line may vary.
    const QList<std::pair<QString, QString>> cases = {
        {QString(), QStringLiteral("Scene renderer: software, OpenGL here being drawn by the "
                                   "processor (")},
        {QStringLiteral("opengl"),
         QStringLiteral("Scene renderer: OpenGL, as ORVNE_RENDERER says")},
    };
    for (const auto& [setting, line] : cases) {
        // A fresh data home for each case, so the first run leaves nothing behind for the second.
        ScopedDataHome home;
        QProcess application;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Both inherited variables are removed so the caller's environment cannot steer the
        // renderer choice.
        environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
        environment.remove(QStringLiteral("ORVNE_RENDERER"));
        if (!setting.isEmpty())
            environment.insert(QStringLiteral("ORVNE_RENDERER"), setting);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        application.setProcessEnvironment(environment);
        application.setWorkingDirectory(home.path());
        application.setProcessChannelMode(QProcess::MergedChannels);
        application.start(QStringLiteral(ORVNE_BINARY_DIR "/src/ORVNE"), {});
        QVERIFY(application.waitForStarted(10000));

        QString output;
        // readAll consumes what it returns, so output is accumulated across polls; the wait ends
        // only once the line has appeared and the window is mapped.
        QTRY_VERIFY_WITH_TIMEOUT((output += QString::fromUtf8(application.readAll()))
                                         .contains(QStringLiteral("Scene renderer:")) &&
                                     applicationWindow(connection, root).has_value(),
                                 60000);
        const QStringList said =
            output.split(QLatin1Char('\n')).filter(QStringLiteral("Scene renderer:"));
        // Exactly one renderer line must be printed; on failure the line itself is shown.
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith(line), qPrintable(said.first()));

        ::kill(pid_t(application.processId()), SIGTERM);
        QVERIFY(application.waitForFinished(30000));
        QCOMPARE(application.exitCode(), 0);
        // The window is gone before the next start looks for one.
        QTRY_VERIFY_WITH_TIMEOUT(!applicationWindow(connection, root).has_value(), 30000);
    }
#endif
}

// Runs with a core application, since the test itself draws nothing; initMain runs before that
// object is built.
QTEST_GUILESS_MAIN(TestWindowX11)
#include "tst_window_x11.moc"
