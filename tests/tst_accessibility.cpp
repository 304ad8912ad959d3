// What a screen reader reads: every screen of the real window, on a real X server, walked
// from the client side over the session's real AT-SPI bus. Every text the eye can read is
// in the tree (as a text of its own, or carried by the name of what holds it), every
// control has a name, and the API key typed into its field never reaches the bus.
#include "support/AtSpi.h"
#include "support/QuickSupport.h"
#include "support/ShellHarness.h"
#include "support/VirtualDisplay.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <csignal>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

// Chooses a tab and waits until its screen has moved fully in.
bool showTab(ShellHarness& shell, int index) {
    if (!clickItem(shell.window, shell.item(QStringLiteral("tabButton%1").arg(index))))
        return false;
    QQuickItem* tab = shell.item(QStringLiteral("tab-%1").arg(index));
    return tab && QTest::qWaitFor([&] {
               return tab->isVisible() && tab->childItems().value(0) &&
                      tab->childItems().value(0)->x() == 0 &&
                      tab->childItems().value(0)->opacity() == 1;
           });
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void apiKeyFieldIsNamedAndNeverReadsOutTheKey_data();
    void apiKeyFieldIsNamedAndNeverReadsOutTheKey();
    void applicationQuitsCleanlyWhileAScreenReaderListens();

private:
    // The tree once this process is registered on the bus.
    AtSpi::Tree tree();

    QString m_bus;
};

void TestAccessibility::initTestCase() {
    m_bus = AtSpi::busAddress();
    QVERIFY2(!m_bus.isEmpty(), "no accessibility bus (at-spi2-core, which scripts/deps installs)");
}

AtSpi::Tree TestAccessibility::tree() {
    AtSpi::Tree walked;
    // The bridge registers the application a moment after the bus appears.
    (void)QTest::qWaitFor(
        [&] {
            walked = AtSpi::ownTree(m_bus);
            return walked.error.isEmpty();
        },
        ORVNE_TEST_PATIENCE_MS);
    return walked;
}

void TestAccessibility::apiKeyFieldIsNamedAndNeverReadsOutTheKey_data() {
    QTest::addColumn<bool>("onboarding");
    QTest::newRow("onboarding") << true;
    QTest::newRow("settings") << false;
}

void TestAccessibility::apiKeyFieldIsNamedAndNeverReadsOutTheKey() {
    QFETCH(bool, onboarding);
    const QString key = QStringLiteral("AIzaHidden-Key_0123456789");
    ShellHarness shell(!onboarding);
    QVERIFY(shell.load());
    if (onboarding) {
        QVERIFY(clickItem(shell.window, shell.item("forwardButton")));
        QTRY_VERIFY(shell.item("setupScreen")->isVisible());
    } else {
        QVERIFY(showTab(shell, 3));
    }
    const QString screen = onboarding ? QStringLiteral("setupScreen") : QStringLiteral("tab-3");
    auto* field = qobject_cast<QQuickItem*>(shell.findInside(screen, "apiKeyField"));
    auto* eye = qobject_cast<QQuickItem*>(shell.findInside(screen, "eyeButton"));
    QVERIFY(field && eye);

    // A screen reader listening to every event while the key is typed.
    AtSpi::EventRecorder events(m_bus);
    QTRY_VERIFY(events.isListening());
    QVERIFY(clickItem(shell.window, field));
    QTRY_VERIFY(field->hasActiveFocus());
    QTRY_VERIFY(!events.events().isEmpty()); // the application sends to the listener
    for (QChar c : key)
        QTest::keyClick(shell.window, c.toLatin1());
    QTRY_COMPARE(field->property("text").toString(), key);

    AtSpi::Tree walked = tree();
    QVERIFY2(walked.error.isEmpty(), qPrintable(walked.error));
    // The field, not its label, which reads the same name as a static text.
    const auto named = [](const QString& name) {
        return [name](const AtSpi::Node& node) {
            return node.name == name && node.role != AtSpi::RoleLabel &&
                   node.interfaces.contains("org.a11y.atspi.Text");
        };
    };
    QList<const AtSpi::Node*> fields = walked.find(named(QStringLiteral("API Key")));
    QVERIFY2(fields.size() == 1, qPrintable(walked.dump()));
    QVERIFY(fields.first()->showing());
    QCOMPARE(fields.first()->role, quint32(AtSpi::RolePasswordText));
    QCOMPARE(fields.first()->description, QStringLiteral("Enter your Gemini API key"));
    QCOMPARE(fields.first()->text, QString(key.size(), QChar(0x2022)));
    // Nothing on the bus holds the key: no name, description or text, no event.
    QVERIFY2(!walked.carries(key, true), qPrintable(walked.dump()));
    for (const QString& event : events.events())
        QVERIFY2(!event.contains(key), qPrintable(event));

    // Shown in clear, the field reads what the eye reads; its name stays.
    QVERIFY(clickItem(shell.window, eye));
    QTRY_COMPARE(field->property("echoMode").toInt(), 0);
    walked = tree();
    fields = walked.find(named(QStringLiteral("API Key")));
    QCOMPARE(fields.size(), 1);
    QCOMPARE(fields.first()->role, quint32(AtSpi::RoleText));
    QCOMPARE(fields.first()->text, key);
}

void TestAccessibility::applicationQuitsCleanlyWhileAScreenReaderListens() {
    // Qt's bridge crashed tearing down the menu bar while a listener was registered.
    AtSpi::EventRecorder events(m_bus);
    QTRY_VERIFY(events.isListening());
    ScopedDataHome home;
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    application.setProcessEnvironment(environment);
    application.setWorkingDirectory(home.path());
    application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    application.start(QStringLiteral(ORVNE_BINARY_DIR "/src/ORVNE"), {});
    QVERIFY(application.waitForStarted(60000));
    AtSpi::Tree walked;
    QTRY_VERIFY2(
        (walked = AtSpi::treeOf(m_bus, application.processId())).error.isEmpty() &&
            !walked
                 .find([](const AtSpi::Node& node) { return node.name == QStringLiteral("Next"); })
                 .isEmpty(),
        qPrintable(walked.error));

    ::kill(pid_t(application.processId()), SIGTERM);
    QTRY_COMPARE(application.state(), QProcess::NotRunning);
    QCOMPARE(application.exitStatus(), QProcess::NormalExit);
    QCOMPARE(application.exitCode(), 0);
}

int main(int argc, char** argv) {
    // The accessibility bridge runs on X11: the window opens on an X server of its own, and
    // the bridge serves the accessibility bus whatever the desktop's settings say.
    VirtualDisplay display;
    if (display.name().isEmpty()) {
        qCritical("Xvfb did not start (scripts/deps installs it)");
        return 1;
    }
    qputenv("DISPLAY", display.name().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QGuiApplication app(argc, argv);
    TestAccessibility test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessibility.moc"
