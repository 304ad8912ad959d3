// The feedback sheet over the real session engine, the real keyring of the test session
// and a loopback stand-in for the Gemini service: what is sent, what is shown, and what
// "Finish Session", "Save & Share" and closing leave behind.
#include "Models/UserPreferences.h"
#include "Platform/Clipboard.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Log.h"
#include "Platform/SystemEvents.h"
#include "Platform/UserNotifications.h"
#include "Services/GeminiClient.h"
#include "ViewModels/SessionViewModel.h"
#include "Views/Feedback/FeedbackText.h"
#include "Views/Feedback/SessionFeedbackModel.h"
#include "support/KeychainSupport.h"
#include "support/LoopbackHttpServer.h"
#include "support/QuickSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

const QString kKey = QStringLiteral("AIzaTest-Key_0123456789");
const QString kAccount = QStringLiteral("GeminiAPIKey");

const QByteArray kAnswer = QByteArrayLiteral(
    R"({"candidates":[{"content":{"parts":[{"text":"### Session Feedback\n\n)"
    R"(**Overall Assessment:** Good focus.\nYou finished early.\n\n)"
    R"(**Patterns Observed:** Strong execution.\n**Advice:**\n- Take short breaks\n)"
    R"(**Motivation:** Keep going."}]}}]})");

// The presenter stand-in: a window holding the sheet over the engine, which, like the
// timer screen, ends the session when the sheet completes.
const QByteArray kHost = QByteArrayLiteral(R"(
import QtQuick
import QtQuick.Window
import Orvane
Window {
    id: host
    width: 1000
    height: 700
    visible: true
    color: "white"
    property int completions: 0
    property bool openAtCompletion: true
    property int historyAtCompletion: -1
    property alias sheet: sheet
    SessionFeedbackView {
        id: sheet
        objectName: "sheet"
        engine: sessionEngine
        onCompleted: {
            host.completions++
            host.openAtCompletion = sheet.visible || sheet.opened
            host.historyAtCompletion = probe.historyCount()
            if (sessionEngine.hasCurrentSession)
                sessionEngine.endSession(null, true)
        }
    }
}
)");

// Lets the host read the history size at the moment of completion.
class Probe : public QObject {
    Q_OBJECT
public:
    explicit Probe(SessionViewModel* engine) : m_engine(engine) {}
    Q_INVOKABLE int historyCount() const { return int(m_engine->loadSessionHistory().size()); }

private:
    SessionViewModel* m_engine;
};

bool storeKey(const QString& key) {
    return KeychainWait::save(kAccount, key).ok();
}

bool removeKey() {
    return KeychainWait::remove(kAccount).ok();
}

// A free loopback port that nothing listens on.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Every text below `root` (texts, editors, buttons), visible or not, each object once.
void collectTexts(QObject* object, QSet<QObject*>& seen, QStringList& texts) {
    if (!object || seen.contains(object))
        return;
    seen.insert(object);
    const QVariant text = object->property("text");
    if (text.isValid() && text.canConvert<QString>())
        texts.append(text.toString());
    if (auto* item = qobject_cast<QQuickItem*>(object))
        for (QQuickItem* child : item->childItems())
            collectTexts(child, seen, texts);
    for (QObject* child : object->children())
        collectTexts(child, seen, texts);
}

QStringList shownTexts(QObject* root) {
    QSet<QObject*> seen;
    QStringList texts;
    collectTexts(root, seen, texts);
    return texts;
}

// The application's pieces for one test: a store of its own, a manual clock, the engine,
// the mock service, a recording clipboard and the sheet in its host window.
struct Rig {
    ScopedDataHome home;
    ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::LocalTime).toUTC()};
    UserNotifications notifications{QDBusConnection(QStringLiteral("no-notification-bus")), clock};
    SystemEvents events{QDBusConnection(QStringLiteral("no-system-bus"))};
    SessionViewModel engine{clock, Defaults::standard(), notifications, events};
    Probe probe{&engine};
    LoopbackHttpServer service;
    RecordingClipboard clipboard;
    LogCapture log;
    QQmlApplicationEngine qml;
    QQuickWindow* window = nullptr;
    QObject* sheet = nullptr;
    SessionFeedbackModel* model = nullptr;

    Rig() {
        Defaults::standard().set(GeminiClient::baseURLKey, service.baseUrl());
        Defaults::standard().set(GeminiClient::modelKey, QStringLiteral("gemini-test-model"));
        Clipboard::setCurrent(&clipboard);
    }
    ~Rig() {
        Clipboard::setCurrent(nullptr);
        GeminiClient::shared().setTransferTimeout(GeminiClient::defaultTimeoutMs);
        delete window;
    }
    bool load() {
        qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
        qml.rootContext()->setContextProperty(QStringLiteral("sessionEngine"), &engine);
        qml.rootContext()->setContextProperty(QStringLiteral("probe"), &probe);
        qml.loadData(kHost);
        if (qml.rootObjects().isEmpty())
            return false;
        window = qobject_cast<QQuickWindow*>(qml.rootObjects().first());
        sheet = window ? window->property("sheet").value<QObject*>() : nullptr;
        model = sheet ? sheet->property("model").value<SessionFeedbackModel*>() : nullptr;
        return model && QTest::qWaitForWindowExposed(window);
    }
    // A running session with these goals, rated and reflected as the reflection sheet does.
    void startSession(const QString& goals, const QList<std::optional<GoalStatus>>& statuses = {},
                      const std::optional<QString>& reflection = std::nullopt) {
        engine.startSession(engine.createSession(goals, 1500));
        QHash<QUuid, GoalStatus> map;
        const QList<SessionGoal> list = engine.currentSession()->goals;
        for (qsizetype i = 0; i < statuses.size() && i < list.size(); ++i)
            if (statuses.at(i))
                map.insert(list.at(i).id, *statuses.at(i));
        engine.updateGoalStatuses(map);
        if (reflection)
            engine.saveReflection(*reflection);
    }
    void open() { QMetaObject::invokeMethod(sheet, "open"); }
    bool isOpen() const { return sheet->property("opened").toBool(); }
    int completions() const { return window->property("completions").toInt(); }
    QQuickItem* item(const QString& name) const {
        return qobject_cast<QQuickItem*>(findIn(sheet, name));
    }
    // Opens the sheet and waits until the feedback area has its outcome.
    bool openAndSettle() {
        open();
        return QTest::qWaitFor([&] { return isOpen() && !model->isLoadingFeedback(); }, 30000);
    }
    bool openAndWaitForRequest() {
        const qsizetype before = service.requests().size();
        open();
        return QTest::qWaitFor([&] { return service.requests().size() > before; }, 30000);
    }
    bool keyShownAnywhere() const {
        for (const QString& text : shownTexts(sheet))
            if (text.contains(kKey))
                return true;
        for (const QString& line : log.lines())
            if (line.contains(kKey))
                return true;
        return false;
    }
};

// A real click in the middle of a visible item, scrolled into view first when it lies in
// the sheet's scrolling content.
bool click(QQuickWindow* window, QQuickItem* item) {
    if (!item || !item->isVisible())
        return false;
    for (QObject* p = item; p; p = p->parent())
        if (p->metaObject()->indexOfMethod("reveal(QVariant)") >= 0) {
            QMetaObject::invokeMethod(p, "reveal", Q_ARG(QVariant, QVariant::fromValue(item)));
            break;
        }
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    return true;
}

// Types plain ASCII text into the focused item.
void typeText(QQuickWindow* window, const QString& text) {
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

QString textOf(QObject* object) {
    return object ? object->property("text").toString() : QStringLiteral("<missing>");
}

QStringList sectionTexts(const SessionFeedbackModel& model) {
    QStringList texts;
    for (const QVariant& section : model.feedbackSections())
        texts.append(section.toMap().value("title").toString() + ": " +
                     section.toMap().value("content").toString());
    return texts;
}

} // namespace

class TestFeedbackSheet : public QObject {
    Q_OBJECT

public:
    // The keyring these tests use is the private session's, never the user's.
    static void initMain() { enterPrivateTestSession(); }

private Q_SLOTS:
    void initTestCase();
    void requestAsReceivedAndFeedbackShown();
    void failuresShowTheirText_data();
    void failuresShowTheirText();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void withoutSessionNothingIsAsked();
    void closedWhileWaiting_data();
    void closedWhileWaiting();
    void closedBeforeTheKeyArrives();
    void everyPresentationStartsAfresh();
    void finishSession_data();
    void finishSession();
    void saveAndShareCopiesTheSummary();
    void goalRowsAndCompletion();
    void reflectionIsEditedInPlace();
    void keyboardReachesTheButtons();
    void pointerOverAButtonShowsTheHand();
    void screens();
};

void TestFeedbackSheet::initTestCase() {
    QVERIFY2(storeKey(kKey), "the test session's keyring must be reachable");
}

void TestFeedbackSheet::requestAsReceivedAndFeedbackShown() {
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    rig.service.respond(200, kAnswer);
    rig.startSession("Write report, Review", {GoalStatus::completed, std::nullopt},
                     QStringLiteral("Mail pulled me away."));
    QVERIFY(rig.openAndSettle());

    QCOMPARE(rig.service.requests().size(), 1);
    const LoopbackHttpServer::Request& request = rig.service.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/v1beta/models/gemini-test-model:generateContent"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(request.headers.value("x-goog-api-key"), kKey.toUtf8());
    QVERIFY(!request.target.contains('?'));
    QVERIFY(!request.target.contains(kKey.toUtf8()));

    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(body.keys(), (QStringList{"contents", "generationConfig"}));
    const FocusSession session = *rig.engine.currentSession();
    const QJsonArray contents = body.value("contents").toArray();
    QCOMPARE(contents.size(), 1);
    const QJsonArray parts = contents.first().toObject().value("parts").toArray();
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts.first().toObject().value("text").toString(),
             FeedbackText::buildFeedbackPrompt(session, session.goals));
    QVERIFY(parts.first().toObject().value("text").toString().contains(
        QString::fromUtf8("- Status: Write report \xE2\x80\x94 completed, Review \xE2\x80\x94 "
                          "not evaluated\n- Reflection: Mail pulled me away.")));
    QCOMPARE(body.value("generationConfig").toObject(),
             (QJsonObject{
                 {"temperature", 0.7}, {"topK", 40}, {"topP", 0.95}, {"maxOutputTokens", 1024}}));

    QVERIFY(!rig.model->hasFeedbackError());
    QCOMPARE(sectionTexts(*rig.model),
             (QStringList{"Overall Assessment: Good focus. You finished early.",
                          "Patterns Observed: Strong execution.",
                          "Suggestions: - Take short breaks", "Motivation: Keep going."}));
    // On screen: no loading or error card, the four cards in order.
    QTRY_VERIFY(!rig.item("loadingCard")->isVisible());
    QVERIFY(!rig.item("errorCard")->isVisible());
    QStringList titles;
    for (const QString& text : shownTexts(rig.item("feedbackScroll")))
        if (text.startsWith("Good focus") || text == "Suggestions" || text == "Keep going.")
            titles.append(text);
    QCOMPARE(titles,
             (QStringList{"Good focus. You finished early.", "Suggestions", "Keep going."}));
    QCOMPARE(textOf(rig.item("reflectionText")), QStringLiteral("Mail pulled me away."));
    QVERIFY(!rig.keyShownAnywhere());
}

void TestFeedbackSheet::failuresShowTheirText_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("error");

    QTest::newRow("400 with error.message") << "400"
                                            << "gemini-test-model"
                                            << "API key not valid. Please pass a valid API key.";
    QTest::newRow("404 for an unknown model")
        << "404"
        << "gemini-1.5-flash-latest"
        << "models/gemini-1.5-flash-latest is not found for API version v1beta, or is not "
           "supported for generateContent.";
    QTest::newRow("connection refused") << "refused"
                                        << "gemini-test-model"
                                        << "Connection refused";
    QTest::newRow("never answers") << "silent"
                                   << "gemini-test-model"
                                   << "The request timed out.";
    QTest::newRow("stalls after the headers") << "stalled"
                                              << "gemini-test-model"
                                              << "The request timed out.";
}

void TestFeedbackSheet::failuresShowTheirText() {
    QFETCH(QString, kind);
    QFETCH(QString, model);
    QFETCH(QString, error);
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    Defaults::standard().set(GeminiClient::modelKey, model);
    if (kind == "400")
        rig.service.respond(400, R"({"error":{"code":400,"message":"API key not valid. Please )"
                                 R"(pass a valid API key.","status":"INVALID_ARGUMENT"}})");
    else if (kind == "404")
        rig.service.respond(
            404, QJsonDocument(QJsonObject{{"error", QJsonObject{{"code", 404},
                                                                 {"message", error},
                                                                 {"status", "NOT_FOUND"}}}})
                     .toJson());
    else if (kind == "refused")
        Defaults::standard().set(GeminiClient::baseURLKey,
                                 QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    else if (kind == "silent" || kind == "stalled") {
        if (kind == "silent") {
            rig.service.neverAnswer();
        } else {
            rig.service.respond(200, kAnswer);
            rig.service.stallMidAnswer();
        }
        GeminiClient::shared().setTransferTimeout(500);
    }
    rig.startSession("Write report");
    QVERIFY(rig.openAndSettle());

    QCOMPARE(rig.model->feedbackError(), error);
    QVERIFY(!rig.model->hasParsedFeedback());
    if (kind == "404")
        QCOMPARE(rig.service.requests().first().target,
                 QByteArray("/v1beta/models/gemini-1.5-flash-latest:generateContent"));
    QTRY_VERIFY(rig.item("errorCard")->isVisible());
    QCOMPARE(textOf(rig.item("errorText")), error);
    QVERIFY(!rig.item("loadingCard")->isVisible());
    QVERIFY(!rig.keyShownAnywhere());
}

void TestFeedbackSheet::refusedBeforeSending_data() {
    QTest::addColumn<QString>("key"); // "<none>": no item in the keyring
    QTest::addColumn<QString>("error");
    const QString notConfigured =
        QStringLiteral("Gemini API key not configured. Please set it in Settings.");
    QTest::newRow("no key") << "<none>" << notConfigured;
    QTest::newRow("empty key") << "" << notConfigured;
    QTest::newRow("key with a line feed")
        << kKey + "\nX-Other: 1" << GeminiClient::invalidKeyMessage();
    QTest::newRow("key with a carriage return") << kKey + "\r" << GeminiClient::invalidKeyMessage();
}

void TestFeedbackSheet::refusedBeforeSending() {
    QFETCH(QString, key);
    QFETCH(QString, error);
    QVERIFY(key == "<none>" ? removeKey() : storeKey(key));
    Rig rig;
    QVERIFY(rig.load());
    rig.service.respond(200, kAnswer);
    rig.startSession("Write report");
    QVERIFY(rig.openAndSettle());
    QCOMPARE(rig.model->feedbackError(), error);
    QTRY_COMPARE(textOf(rig.item("errorText")), error);
    QVERIFY(rig.service.requests().isEmpty());
    QVERIFY(!rig.keyShownAnywhere());
    QVERIFY(storeKey(kKey));
}

void TestFeedbackSheet::withoutSessionNothingIsAsked() {
    QVERIFY(removeKey()); // had the keyring been read, there would be no key
    Rig rig;
    QVERIFY(rig.load());
    QVERIFY(rig.openAndSettle());
    QCOMPARE(rig.model->feedbackError(), QStringLiteral("No session data available"));
    QTRY_VERIFY(rig.item("errorCard")->isVisible());
    QVERIFY(!rig.item("completionRow")->isVisible());
    QVERIFY(!rig.item("goalList")->isVisible());
    QCOMPARE(rig.model->progressValue(), 0.0);
    QVERIFY(rig.service.requests().isEmpty());
    QVERIFY(storeKey(kKey));
}

void TestFeedbackSheet::closedWhileWaiting_data() {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("close button") << false;
    QTest::newRow("Escape") << true;
}

void TestFeedbackSheet::closedWhileWaiting() {
    QFETCH(bool, byEscape);
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    rig.service.neverAnswer();
    rig.startSession("Write report");
    QVERIFY(rig.openAndWaitForRequest());
    QVERIFY(rig.model->hasPendingRequest());
    QTRY_VERIFY(rig.item("loadingCard")->isVisible());

    QSignalSpy abandoned(&rig.service, &LoopbackHttpServer::connectionAbandoned);
    if (byEscape)
        QTest::keyClick(rig.window, Qt::Key_Escape);
    else
        QVERIFY(click(rig.window, rig.item("closeButton")));
    QTRY_VERIFY(!rig.isOpen());
    QCOMPARE(rig.completions(), byEscape ? 0 : 1);
    // The request is given up: the service sees the connection go, nothing changes.
    QVERIFY(abandoned.count() > 0 || abandoned.wait(30000));
    QVERIFY(!rig.model->hasPendingRequest());
    QVERIFY(rig.model->isLoadingFeedback());
    QVERIFY(!rig.model->hasFeedbackError());
    // Closing stores nothing; only the presenter's end of the session reaches the history.
    QCOMPARE(rig.engine.hasCurrentSession(), byEscape);
    QCOMPARE(rig.window->property("historyAtCompletion").toInt(), byEscape ? -1 : 0);
    QVERIFY(!rig.keyShownAnywhere());
}

void TestFeedbackSheet::closedBeforeTheKeyArrives() {
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    rig.service.respond(200, kAnswer);
    rig.startSession("Write report");
    // Closed in the same turn of the event loop, before the keyring can answer.
    rig.open();
    QVERIFY(QMetaObject::invokeMethod(rig.sheet, "closeSheet"));
    QVERIFY(!rig.isOpen());
    QCOMPARE(rig.completions(), 1);
    // The keyring answers in order: once a later read is answered, the sheet's was too.
    QCOMPARE(KeychainWait::load(kAccount).text, kKey);
    QCoreApplication::processEvents();
    QVERIFY(rig.service.requests().isEmpty());
    QVERIFY(rig.model->isLoadingFeedback());
    QVERIFY(!rig.model->hasPendingRequest());
}

void TestFeedbackSheet::everyPresentationStartsAfresh() {
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    rig.service.respond(500, R"({"error":{"message":"Backend error"}})");
    rig.startSession("Write report");
    QVERIFY(rig.openAndSettle());
    QCOMPARE(rig.model->feedbackError(), QStringLiteral("Backend error"));
    rig.model->setIsEditingReflection(true);
    rig.model->setReflection(QStringLiteral("typed, then closed"));
    QVERIFY(click(rig.window, rig.item("closeButton")));
    QTRY_VERIFY(!rig.isOpen());

    rig.startSession("Write report");
    rig.service.neverAnswer();
    QVERIFY(rig.openAndWaitForRequest());
    // Loading again, the old error and the edit gone.
    QVERIFY(rig.model->isLoadingFeedback());
    QVERIFY(!rig.model->hasFeedbackError());
    QVERIFY(!rig.model->isEditingReflection());
    QCOMPARE(rig.model->reflection(), QString());
    QTRY_VERIFY(rig.item("loadingCard")->isVisible());
    QVERIFY(!rig.item("errorCard")->isVisible());
    QCOMPARE(rig.service.requests().size(), 2);
}

void TestFeedbackSheet::finishSession_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("edited");
    for (const char* state : {"received", "loading", "failed", "no session"}) {
        QTest::addRow("%s, reflection empty", state) << QString::fromLatin1(state) << false;
        QTest::addRow("%s, reflection edited", state) << QString::fromLatin1(state) << true;
    }
}

void TestFeedbackSheet::finishSession() {
    QFETCH(QString, state);
    QFETCH(bool, edited);
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    const QString edit = QStringLiteral("Edited in the sheet");
    const bool withSession = state != "no session";
    if (withSession)
        rig.startSession("Write report, Review", {GoalStatus::completed, GoalStatus::notCompleted});

    if (state == "received") {
        rig.service.respond(200, kAnswer);
        QVERIFY(rig.openAndSettle());
        QVERIFY(rig.model->hasParsedFeedback());
    } else if (state == "loading") {
        rig.service.neverAnswer();
        QVERIFY(rig.openAndWaitForRequest());
    } else {
        rig.service.respond(429, R"({"error":{"message":"Quota exceeded"}})");
        QVERIFY(rig.openAndSettle());
    }
    QTRY_VERIFY(rig.item("finishButton")->isVisible());

    if (edited) {
        QVERIFY(click(rig.window, rig.item("editReflectionButton")));
        QQuickItem* editor = rig.item("reflectionEditor");
        QTRY_VERIFY(editor->isVisible() && editor->hasActiveFocus());
        typeText(rig.window, edit);
        QCOMPARE(rig.model->reflection(), edit);
    }
    const QString lastReflectionBefore = rig.engine.userPreferences().lastReflection;
    QSignalSpy abandoned(&rig.service, &LoopbackHttpServer::connectionAbandoned);

    QVERIFY(click(rig.window, rig.item("finishButton")));
    QTRY_COMPARE(rig.completions(), 1);
    QVERIFY(!rig.isOpen());
    // The sheet was closed when its completion ran, and had already stored its entry.
    QCOMPARE(rig.window->property("openAtCompletion").toBool(), false);
    QCOMPARE(rig.window->property("historyAtCompletion").toInt(), withSession ? 1 : 0);

    // The reflection is saved when one was typed.
    QCOMPARE(rig.engine.userPreferences().lastReflection, edited ? edit : lastReflectionBefore);
    // One entry (the presenter's end merged into it) with the reflection and the feedback.
    const QList<SessionHistoryEntry> history = rig.engine.loadSessionHistory();
    QCOMPARE(history.size(), withSession ? 1 : 0);
    if (withSession) {
        const SessionHistoryEntry& entry = history.first();
        QCOMPARE(entry.reflection, edited ? edit : QString());
        const QStringList feedback =
            state == "received"
                ? QStringList{"Good focus. You finished early.", "Strong execution.",
                              "- Take short breaks", "Keep going."}
                : QStringList{"", "", "", ""};
        QCOMPARE((QStringList{entry.overallAssessment, entry.patternsObserved, entry.suggestions,
                              entry.motivation}),
                 feedback);
        QCOMPARE(entry.goals.size(), 2);
        QCOMPARE(entry.goals.first().status, std::optional(GoalStatus::completed));
    }
    // A request still waiting is given up; nothing arrives later.
    if (state == "loading") {
        QVERIFY(abandoned.count() > 0 || abandoned.wait(30000));
        QVERIFY(!rig.model->hasPendingRequest());
        QCOMPARE(rig.engine.loadSessionHistory().size(), 1);
    }
}

void TestFeedbackSheet::saveAndShareCopiesTheSummary() {
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    rig.service.respond(200, kAnswer);
    rig.startSession("Write report, Review",
                     {GoalStatus::completed, GoalStatus::partiallyCompleted},
                     QStringLiteral("Calm morning."));
    QVERIFY(rig.openAndSettle());
    rig.model->setReflection(QStringLiteral("Calm morning, then meetings."));

    QTRY_VERIFY(rig.item("saveShareButton")->isVisible());
    QVERIFY(click(rig.window, rig.item("saveShareButton")));
    QVERIFY(click(rig.window, rig.item("saveShareButton")));
    const QString expected = QString::fromUtf8(
        "# Orvane Session Summary\n\n## Goals\n- \xE2\x9C\x85 Write report\n"
        "- \xF0\x9F\x94\xB6 Review\n\n## Reflection\nCalm morning, then meetings.\n\n"
        "## AI Feedback\n\n**Overall Assessment:** Good focus. You finished early.\n\n"
        "**Patterns Observed:** Strong execution.\n\n**Suggestions:** - Take short breaks\n\n"
        "**Motivation:** Keep going.\n\n");
    QCOMPARE(rig.clipboard.writes(), 2);
    QCOMPARE(rig.clipboard.text(), expected);
    QCOMPARE(rig.log.count(QStringLiteral("Session summary copied to clipboard")), 2);
    QVERIFY(rig.isOpen());
    QCOMPARE(rig.completions(), 0);
    QVERIFY(rig.engine.loadSessionHistory().isEmpty());
}

void TestFeedbackSheet::goalRowsAndCompletion() {
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    rig.service.respond(200, kAnswer);
    rig.startSession("Draft, Edit, Send", {GoalStatus::completed, GoalStatus::completed,
                                           GoalStatus::partiallyCompleted});
    QVERIFY(rig.openAndSettle());
    QTRY_VERIFY(rig.item("completionRow")->isVisible());
    QCOMPARE(textOf(rig.item("completionText")), QStringLiteral("2 of 3 tasks completed"));
    QQuickItem* bar = rig.item("completionBar");
    QCOMPARE(bar->property("value").toDouble(), 2.0 / 3.0);
    QCOMPARE(bar->property("tint").value<QColor>(), QColor("#FF9500"));

    QStringList rows;
    for (const QVariant& goal : rig.model->goals())
        rows.append(goal.toMap().value("text").toString() + "|" +
                    goal.toMap().value("statusText").toString());
    QCOMPARE(rows, (QStringList{"Draft|Completed", "Edit|Completed", "Send|Partially Completed"}));
    QStringList badges;
    for (const QString& text : shownTexts(rig.item("goalList")))
        if (text.contains("Completed"))
            badges.append(text);
    QCOMPARE(badges, (QStringList{"Completed", "Completed", "Partially Completed"}));

    // The rows follow the engine's session while the sheet is open.
    QHash<QUuid, GoalStatus> rated{
        {rig.engine.currentSession()->goals.at(2).id, GoalStatus::completed}};
    rig.engine.updateGoalStatuses(rated);
    QTRY_COMPARE(textOf(rig.item("completionText")), QStringLiteral("3 of 3 tasks completed"));
    QCOMPARE(rig.item("completionBar")->property("tint").value<QColor>(), QColor("#34C759"));
}

void TestFeedbackSheet::reflectionIsEditedInPlace() {
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    rig.service.respond(200, kAnswer);
    rig.startSession("Write report", {}, QStringLiteral("   "));
    QVERIFY(rig.openAndSettle());
    // Blanks are a reflection, shown as they are.
    QTRY_COMPARE(textOf(rig.item("reflectionText")), QStringLiteral("   "));
    QCOMPARE(textOf(rig.item("editReflectionButton")), QStringLiteral("Edit"));

    QVERIFY(click(rig.window, rig.item("editReflectionButton")));
    QTRY_VERIFY(rig.item("reflectionEditor")->hasActiveFocus());
    QCOMPARE(textOf(rig.item("editReflectionButton")), QStringLiteral("Done"));
    QCOMPARE(textOf(rig.item("reflectionEditor")), QStringLiteral("   "));
    QTest::keyClick(rig.window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(rig.window, Qt::Key_Backspace);
    QCOMPARE(rig.model->reflection(), QString());
    QVERIFY(click(rig.window, rig.item("editReflectionButton")));
    QTRY_VERIFY(rig.item("reflectionText")->isVisible());
    QCOMPARE(textOf(rig.item("reflectionText")), QStringLiteral("No reflection provided"));
    QCOMPARE(rig.model->reflection(), QString());

    // Edited, then closed: nothing of the edit is kept.
    QVERIFY(click(rig.window, rig.item("editReflectionButton")));
    QTRY_VERIFY(rig.item("reflectionEditor")->hasActiveFocus());
    typeText(rig.window, QStringLiteral("kept?"));
    QCOMPARE(rig.model->reflection(), QStringLiteral("kept?"));
    QVERIFY(click(rig.window, rig.item("closeButton")));
    QTRY_COMPARE(rig.completions(), 1);
    QCOMPARE(rig.engine.userPreferences().lastReflection, QStringLiteral("   "));
    QCOMPARE(rig.engine.loadSessionHistory().first().reflection, QString());
}

void TestFeedbackSheet::keyboardReachesTheButtons() {
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    rig.service.respond(200, kAnswer);
    rig.startSession("Write report");
    QVERIFY(rig.openAndSettle());
    // Tab moves through close, edit, share and finish; Space presses the focused one.
    QStringList order;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(rig.window, Qt::Key_Tab);
        order.append(rig.window->activeFocusItem() ? rig.window->activeFocusItem()->objectName()
                                                   : QString());
    }
    QCOMPARE(order, (QStringList{"closeButton", "editReflectionButton", "saveShareButton",
                                 "finishButton"}));
    QTest::keyClick(rig.window, Qt::Key_Space);
    QTRY_COMPARE(rig.completions(), 1);
    QCOMPARE(rig.engine.loadSessionHistory().size(), 1);
}

void TestFeedbackSheet::pointerOverAButtonShowsTheHand() {
    Rig rig;
    QVERIFY(rig.load());
    QVERIFY(rig.openAndSettle());
    // The pointer comes in and moves on over each button, then away from the sheet.
    for (const char* name : {"closeButton", "saveShareButton", "finishButton"}) {
        QQuickItem* button = rig.item(name);
        QTest::mouseMove(
            rig.window,
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        QTest::mouseMove(rig.window, button->mapToScene(QPointF(1, 1)).toPoint());
        QTRY_COMPARE(rig.window->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(rig.window, QPoint(5, 5));
        QTRY_COMPARE(rig.window->cursor().shape(), Qt::ArrowCursor);
    }
}

// The sheet in each of its looks. With ORVNE_SCREENSHOT_DIR set, each is saved there.
void TestFeedbackSheet::screens() {
    QVERIFY(storeKey(kKey));
    const QString folder = qEnvironmentVariable("ORVNE_SCREENSHOT_DIR");
    const auto shoot = [&](Rig& rig, const QString& name) {
        QTest::qWait(400); // let the opening settle and the cards lay out
        const QImage image = rig.window->grabWindow();
        QVERIFY(!image.isNull());
        if (!folder.isEmpty())
            QVERIFY(image.save(QDir(folder).filePath(name)));
    };
    const QByteArray longAnswer =
        QJsonDocument(
            QJsonObject{
                {"candidates",
                 QJsonArray{QJsonObject{
                     {"content",
                      QJsonObject{
                          {"parts",
                           QJsonArray{QJsonObject{
                               {"text",
                                "### Session Feedback\n\n**Overall Assessment:** You stayed with "
                                "the report for the whole session and finished it, which is the "
                                "hardest part of deep work 🌱. Reviewing slipped, but you "
                                "noticed it honestly.\n\n**Patterns Observed:** Strong "
                                "execution on the first goal, then energy dropped once mail "
                                "came in; the reflection points to notifications as the "
                                "trigger.\n\n**Advice:** Silence notifications before you "
                                "start, keep a scratch note for stray thoughts, and give "
                                "reviews a session of their own.\n\n**Motivation:** Focus is a "
                                "skill that compounds: every session like this one makes the "
                                "next one easier ✨."}}}}}}}}}})
            .toJson();
    {
        Rig rig;
        QVERIFY(rig.load());
        rig.service.neverAnswer();
        rig.startSession(
            "Write the quarterly report 📝, Review pull requests, Plan tomorrow",
            {GoalStatus::completed, GoalStatus::partiallyCompleted, GoalStatus::notCompleted},
            QStringLiteral("Got the report done before lunch. Mail pulled me away "
                           "during the reviews."));
        QVERIFY(rig.openAndWaitForRequest());
        shoot(rig, "feedback-1-loading.png");
    }
    {
        Rig rig;
        QVERIFY(rig.load());
        rig.service.respond(200, longAnswer);
        rig.startSession("Write the quarterly report 📝, Review pull requests, Plan tomorrow",
                         {GoalStatus::completed, GoalStatus::partiallyCompleted, std::nullopt},
                         QStringLiteral("Got the report done before lunch. Mail pulled me away "
                                        "during the reviews."));
        QVERIFY(rig.openAndSettle());
        QVERIFY(rig.model->hasParsedFeedback());
        shoot(rig, "feedback-2-result.png");
        QQuickItem* scroll = rig.item("feedbackScroll");
        auto* flickable = scroll->property("contentItem").value<QQuickItem*>();
        QVERIFY(flickable);
        flickable->setProperty("contentY",
                               flickable->property("contentHeight").toReal() - flickable->height());
        shoot(rig, "feedback-3-result-scrolled.png");
        QVERIFY(click(rig.window, rig.item("editReflectionButton")));
        typeText(rig.window, QStringLiteral(" Tomorrow: notifications off."));
        shoot(rig, "feedback-4-editing-reflection.png");
    }
    {
        Rig rig;
        QVERIFY(rig.load());
        rig.service.respond(400, R"({"error":{"code":400,"message":"API key not valid. Please )"
                                 R"(pass a valid API key.","status":"INVALID_ARGUMENT"}})");
        rig.startSession("Write the quarterly report, Review pull requests",
                         {GoalStatus::completed, GoalStatus::notCompleted});
        QVERIFY(rig.openAndSettle());
        shoot(rig, "feedback-5-error.png");
    }
    {
        Rig rig;
        QVERIFY(rig.load());
        rig.service.respond(200, kAnswer);
        rig.startSession(QStringLiteral(" , "), {}, QString());
        QVERIFY(rig.openAndSettle());
        QVERIFY(!rig.item("goalList")->isVisible());
        shoot(rig, "feedback-6-no-goals.png");
    }
    {
        Rig rig;
        QVERIFY(rig.load());
        QVERIFY(rig.openAndSettle());
        shoot(rig, "feedback-7-no-session.png");
    }
}

QTEST_MAIN(TestFeedbackSheet)
#include "tst_feedback_sheet.moc"
