// The feedback sheet over the real session engine, the real keyring of the test session
// and a loopback stand-in for the Gemini service: what is sent, what is shown, and what
// "Finish Session", "Save & Share" and closing leave behind.
#include "Models/UserPreferences.h"
#include "Platform/Clipboard.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/DelayScheduler.h"
#include "Platform/Log.h"
#include "Platform/SystemEvents.h"
#include "Platform/UserNotifications.h"
#include "Services/GeminiClient.h"
#include "Styling/EditorText.h"
#include "Styling/TextPieces.h"
#include "ViewModels/SessionViewModel.h"
#include "Views/Feedback/FeedbackText.h"
#include "Views/Feedback/SessionFeedbackModel.h"
#include "support/KeychainSupport.h"
#include "support/LoopbackHttpServer.h"
#include "support/Patience.h"
#include "support/QuickSupport.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// Drives the feedback sheet in a real QML window against the real session engine, a loopback HTTP
// server that answers as the feedback service, a hand-fired deadline scheduler, a recording
// clipboard and a log capture. Each test builds a Rig, whose constructor points the shared client
// defaults at the loopback server and installs the clipboard and scheduler, and whose load()
// publishes the engine and Probe to QML before reading back the sheet and its model. A test stores
// the key first, starts a session through the engine, and opens the sheet. It then waits either
// for loading to end or for a request to reach the server. Finally it checks the requests, the
// model, item visibility and what the engine's history holds. The host's completion handler
// records its own counters before ending the session through Probe, which separates what the sheet
// stored from what the presenter's end added; the plugin import makes the module that the host
// imports available to the loader.
Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

// The key each test writes to the keyring. The request test expects it in the x-goog-api-key
// header and nowhere in the target, and keyShownAnywhere searches every sheet text and captured
// log line for it.
const QString kKey = QStringLiteral("AIzaTest-Key_0123456789");
// The account name under which KeychainWait saves, removes and loads the key; storeKey, removeKey
// and closedBeforeTheKeyArrives all go through it, so they act on the same keyring item.
const QString kAccount = QStringLiteral("GeminiAPIKey");

// A successful generateContent reply: one candidate whose text holds a level-three title and four
// bold headings. The request test expects the heading written as Advice to come back as the
// Suggestions section. The size test pads this exact body with blanks.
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
        onDismissed: presented = false
        onCompleted: {
            host.completions++
            host.openAtCompletion = sheet.visible || sheet.opened
            host.historyAtCompletion = probe.historyCount()
            probe.endSession()
        }
    }
}
)");

// Lets the host read the history size at the moment of completion and, as the presenter
// does, end the session.
class Probe : public QObject {
    Q_OBJECT
public:
    // Holds the engine without owning it; in Rig the engine is declared before the probe, so it is
    // destroyed after it.
    explicit Probe(SessionViewModel* engine) : m_engine(engine) {}
    // Loads the history afresh from the engine on every call and narrows its size to int for QML.
    Q_INVOKABLE int historyCount() const { return int(m_engine->loadSessionHistory().size()); }
    // Ends a session only when one is current, so a completion on a sheet opened without a session
    // leaves the engine as it was.
    Q_INVOKABLE void endSession() {
        if (m_engine->hasCurrentSession())
            m_engine->endSession(QVariant(), true);
    }

private:
    SessionViewModel* m_engine;
};

// Reports whether the keyring write succeeded; tests wrap it in QVERIFY, so an unreachable keyring
// fails a test before any Rig is built.
bool storeKey(const QString& key) {
    return KeychainWait::save(kAccount, key).ok();
}

bool removeKey() {
    return KeychainWait::remove(kAccount).ok();
}

// A free loopback port that nothing listens on.
quint16 closedPort() {
    // Listening on port 0 lets the system pick a free port; closing the server right after leaves
    // that port with no listener, so a connection to it is refused, as the "connection refused"
    // row expects.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Every text below `root` (texts, editors, buttons), visible or not, each object once.
void collectTexts(QObject* object, QSet<QObject*>& seen, QStringList& texts) {
    // The seen set stops a second visit to an object reached both as a visual child and as a
    // QObject child, so each text is listed once.
    if (!object || seen.contains(object))
        return;
    seen.insert(object);
    // Objects without a text property give an invalid QVariant and add nothing; only values
    // convertible to QString are appended.
    const QVariant text = object->property("text");
    if (text.isValid() && text.canConvert<QString>())
        texts.append(text.toString());
    // Visual children and QObject children are both walked, because an item's visual parent and
    // its QObject parent need not be the same object.
    if (auto* item = qobject_cast<QQuickItem*>(object))
        for (QQuickItem* child : item->childItems())
            collectTexts(child, seen, texts);
    for (QObject* child : object->children())
        collectTexts(child, seen, texts);
}

// Texts come in depth-first order, each parent before its children, and hidden items are included,
// so a key inside a hidden error text is still found.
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
    // A fixed starting instant, given in local time and stored as UTC, so the session's times do
    // not depend on when the test runs.
    ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::LocalTime).toUTC()};
    // A QDBusConnection made from a name with no connection opened under it is not connected, so
    // notifications and system events get no bus.
    UserNotifications notifications{QDBusConnection(QStringLiteral("no-notification-bus")), clock};
    SystemEvents events{QDBusConnection(QStringLiteral("no-system-bus"))};
    // Built from the members above it, which are declared first and so outlive it; the probe comes
    // after the engine for the same reason.
    SessionViewModel engine{clock, Defaults::standard(), notifications, events};
    Probe probe{&engine};
    LoopbackHttpServer service;
    // Tests read pendingDelays and call fireNext to end a waiting request without spending the
    // real minute.
    ManualDelayScheduler delays; // the request's deadline
    RecordingClipboard clipboard;
    LogCapture log;
    QmlWindow qml;
    // window, sheet and model stay null until load() succeeds.
    QQuickWindow* window = nullptr;
    QObject* sheet = nullptr;
    SessionFeedbackModel* model = nullptr;

    // Defaults::standard() is shared by every Rig. Each constructor therefore resets the base URL
    // and model that an earlier test may have changed, as the 404 and refused rows do.
    Rig() {
        Defaults::standard().set(GeminiClient::baseURLKey, service.baseUrl());
        Defaults::standard().set(GeminiClient::modelKey, QStringLiteral("gemini-test-model"));
        // Routes the application's clipboard writes into the recorder, and gives the shared client
        // this Rig's scheduler for its request deadline.
        Clipboard::setCurrent(&clipboard);
        GeminiClient::shared().setDelayScheduler(&delays);
    }
    // Takes back both shared registrations so that no later code reaches this Rig's recorder or
    // scheduler, then deletes the window in the body, before the members its QML reads, such as
    // the engine and probe, are destroyed.
    ~Rig() {
        Clipboard::setCurrent(nullptr);
        GeminiClient::shared().setDelayScheduler(nullptr);
        delete window;
    }
    // The context properties must be set before loadData, because the host binds sessionEngine and
    // calls probe while it is created. The method returns false if the QML fails to load or the
    // sheet exposes no model.
    bool load() {
        qml.setContextProperty(QStringLiteral("sessionEngine"), &engine);
        qml.setContextProperty(QStringLiteral("probe"), &probe);
        if (!qml.loadData(kHost))
            return false;
        window = qml.window;
        sheet = window->property("sheet").value<QObject*>();
        model = sheet ? sheet->property("model").value<SessionFeedbackModel*>() : nullptr;
        return model != nullptr;
    }
    // A running session with these goals, rated and reflected as the reflection sheet does.
    void startSession(const QString& goals, const QList<std::optional<GoalStatus>>& statuses = {},
                      const std::optional<QString>& reflection = std::nullopt) {
        // The goals go in as one string that the engine splits on commas: "Write report, Review"
        // gives two goals, and " , " gives none.
        engine.startSession(engine.createSession(goals, 1500));
        // Statuses are matched to the created goals by position. Entries past the shorter of the
        // two lists are ignored, and a nullopt entry leaves its goal unrated; with an empty list,
        // an empty map is still passed to updateGoalStatuses.
        QHash<QUuid, GoalStatus> map;
        const QList<SessionGoal> list = engine.currentSession()->goals;
        for (qsizetype i = 0; i < statuses.size() && i < list.size(); ++i)
            if (statuses.at(i))
                map.insert(list.at(i).id, *statuses.at(i));
        engine.updateGoalStatuses(map);
        // The reflection is saved whenever one is given, even an empty string, and it becomes the
        // engine's lastReflection preference.
        if (reflection)
            engine.saveReflection(*reflection);
    }
    // Setting presented starts the sheet's opening; isOpen reads the separate opened property,
    // which reports when opening has finished.
    void open() { sheet->setProperty("presented", true); }
    bool isOpen() const { return sheet->property("opened").toBool(); }
    int completions() const { return window->property("completions").toInt(); }
    // Searches below the sheet by object name and returns null when no such item exists, as for
    // the reflection editor while not editing.
    QQuickItem* item(const QString& name) const {
        return qobject_cast<QQuickItem*>(findIn(sheet, name));
    }
    // Opens the sheet and waits until the feedback area has its outcome.
    // Longer than the request's own one-minute deadline, so that a slow machine sees the
    // request end as the application ends it.
    static constexpr int kSettleMs = 2 * ORVNE_TEST_PATIENCE_MS;
    // Waits for the sheet to be opened and for loading to end. With no session, or with a key
    // refused before sending, loading ends without any request; the call returns false on timeout.
    bool openAndSettle() {
        open();
        return QTest::qWaitFor([&] { return isOpen() && !model->isLoadingFeedback(); }, kSettleMs);
    }
    // Counts the requests before opening, so that a second presentation waits for a new request.
    // Used where the server does not answer, because there loading does not end and openAndSettle
    // would run out its time.
    bool openAndWaitForRequest() {
        const qsizetype before = service.requests().size();
        open();
        return QTest::qWaitFor([&] { return service.requests().size() > before; }, kSettleMs);
    }
    // Covers every text under the sheet, hidden ones included, and every captured log line.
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

// Types plain ASCII text into the focused item.
void typeText(QQuickWindow* window, const QString& text) {
    // Each character is sent as the key of its Latin-1 value; characters outside Latin-1 convert
    // to 0, so callers pass ASCII only.
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

QString textOf(QObject* object) {
    // A missing item gives "<missing>", so a comparison fails with a readable value instead of
    // dereferencing null.
    return object ? object->property("text").toString() : QStringLiteral("<missing>");
}

QStringList sectionTexts(const SessionFeedbackModel& model) {
    // Each section becomes "title: content", in the model's order, so one list comparison checks
    // titles, contents and order at once.
    QStringList texts;
    for (const QVariant& section : model.feedbackSections())
        texts.append(section.toMap().value("title").toString() + ": " +
                     section.toMap().value("content").toString());
    return texts;
}

} // namespace

// QtTest runs the private slots in their declared order after initTestCase; every test builds its
// own Rig, so no window or session carries over from one test to the next.
class TestFeedbackSheet : public QObject {
    Q_OBJECT

public:
    // The keyring these tests use is the private session's, never the user's.
    static void initMain() { enterPrivateTestSession(); }

private Q_SLOTS:
    // A missing keyring stops the run here with a message, before any test meets the same failure
    // in a less readable form.
    void initTestCase();
    void requestAsReceivedAndFeedbackShown();
    void failuresShowTheirText_data();
    void failuresShowTheirText();
    void answerSizeIsCapped_data();
    void answerSizeIsCapped();
    void redirects_data();
    void redirects();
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
    void keysPressEveryButton_data();
    void keysPressEveryButton();
    void goalRowsAndCompletion();
    void reflectionIsEditedInPlace();
    void keyboardReachesTheButtons();
    void pointerOverAButtonShowsTheHand();
    void longWordAnswerIsLaidOutInBoundedTime();
    void aMillionCharacterReflectionIsEditedWhole();
    void tabLeavesTheReflectionEditor();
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

    // Exactly one request, a POST whose path is built from the configured model name, with the key
    // only in its header.
    QCOMPARE(rig.service.requests().size(), 1);
    const LoopbackHttpServer::Request& request = rig.service.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/v1beta/models/gemini-test-model:generateContent"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(request.headers.value("x-goog-api-key"), kKey.toUtf8());
    // Neither a query string nor the key may appear in the target, so the key cannot travel in the
    // URL.
    QVERIFY(!request.target.contains('?'));
    QVERIFY(!request.target.contains(kKey.toUtf8()));

    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // QJsonObject keeps its keys sorted, so this comparison checks that the body has these two
    // keys and no others.
    QCOMPARE(body.keys(), (QStringList{"contents", "generationConfig"}));
    const FocusSession session = *rig.engine.currentSession();
    const QJsonArray contents = body.value("contents").toArray();
    QCOMPARE(contents.size(), 1);
    const QJsonArray parts = contents.first().toObject().value("parts").toArray();
    QCOMPARE(parts.size(), 1);
    // The prompt must equal FeedbackText::buildFeedbackPrompt for the current session. The
    // fragment check that follows pins its status line: a rated goal shows its status, the unrated
    // one shows "not evaluated", and the reflection comes after.
    QCOMPARE(parts.first().toObject().value("text").toString(),
             FeedbackText::buildFeedbackPrompt(session, session.goals));
    QVERIFY(parts.first().toObject().value("text").toString().contains(
        QString::fromUtf8("- Status: Write report \xE2\x80\x94 completed, Review \xE2\x80\x94 "
                          "not evaluated\n- Reflection: Mail pulled me away.")));
    // Every generation setting is compared as an exact value, so any change to the request's
    // sampling or length limits fails here.
    QCOMPARE(body.value("generationConfig").toObject(),
             (QJsonObject{
                 {"temperature", 0.7}, {"topK", 40}, {"topP", 0.95}, {"maxOutputTokens", 8192}}));

    QVERIFY(!rig.model->hasFeedbackError());
    // The title line is not a section. Lines within a section are joined with a space ("Good
    // focus.\nYou finished early." becomes "Good focus. You finished early."), and the Advice
    // heading is reported as Suggestions.
    QCOMPARE(sectionTexts(*rig.model),
             (QStringList{"Overall Assessment: Good focus. You finished early.",
                          "Patterns Observed: Strong execution.",
                          "Suggestions: - Take short breaks", "Motivation: Keep going."}));
    // On screen: no loading or error card, the four cards in order.
    QTRY_VERIFY(!rig.item("loadingCard")->isVisible());
    QVERIFY(!rig.item("errorCard")->isVisible());
    // Only three marker texts are kept from what is laid out, so the comparison checks that each
    // appears once and in order, whatever other labels the cards hold.
    QStringList titles;
    for (const QString& text : laidOutTexts(rig.item("feedbackScroll")))
        if (text.startsWith("Good focus") || text == "Suggestions" || text == "Keep going.")
            titles.append(text);
    QCOMPARE(titles,
             (QStringList{"Good focus. You finished early.", "Suggestions", "Keep going."}));
    // The reflection card shows the reflection as saved by startSession.
    QCOMPARE(textOf(rig.item("reflectionText")), QStringLiteral("Mail pulled me away."));
    QVERIFY(!rig.keyShownAnywhere());
}

void TestFeedbackSheet::failuresShowTheirText_data() {
    // kind selects how the server or settings behave; status and body are what the server sends;
    // error is the text expected both in the model and in the errorText item.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    // Builds the service's error envelope; in every row that uses it, the message field is
    // expected word for word as the shown error.
    const auto serviceError = [](int code, const char* message, const char* status) {
        return QJsonDocument(QJsonObject{{"error", QJsonObject{{"code", code},
                                                               {"message", message},
                                                               {"status", status}}}})
            .toJson();
    };
    QTest::newRow("400 with error.message")
        << "answer" << 400
        << serviceError(400, "API key not valid. Please pass a valid API key.", "INVALID_ARGUMENT")
        << "API key not valid. Please pass a valid API key.";
    QTest::newRow("401 with error.message")
        << "answer" << 401
        << serviceError(401, "Request had invalid authentication credentials.", "UNAUTHENTICATED")
        << "Request had invalid authentication credentials.";
    // Same body as the 401 row. The test body adds a WWW-Authenticate header, and the expected
    // text is unchanged, so the challenge does not alter the outcome.
    QTest::newRow("401 with a challenge and error.message")
        << "challenge" << 401
        << serviceError(401, "Request had invalid authentication credentials.", "UNAUTHENTICATED")
        << "Request had invalid authentication credentials.";
    QTest::newRow("403 with error.message")
        << "answer" << 403
        << serviceError(403, "Method doesn't allow unregistered callers.", "PERMISSION_DENIED")
        << "Method doesn't allow unregistered callers.";
    // This row also sets the model key in the test body, so the path names the unknown model and
    // the service's message is shown as sent.
    QTest::newRow("404 for an unknown model")
        << "404" << 404
        << serviceError(404,
                        "models/gemini-1.5-flash-latest is not found for API version v1beta, "
                        "or is not supported for generateContent.",
                        "NOT_FOUND")
        << "models/gemini-1.5-flash-latest is not found for API version v1beta, or is not "
           "supported for generateContent.";
    // No JSON message in an HTML body, so the error falls back to the status code and its reason
    // phrase: 502 gives "HTTP 502 Bad Gateway".
    QTest::newRow("HTML 502 from a proxy")
        << "answer" << 502
        << QByteArray("<html><head><title>502 Bad Gateway</title></head><body>"
                      "<center><h1>502 Bad Gateway</h1></center></body></html>")
        << "The Gemini service answered with HTTP 502 Bad Gateway.";
    // Valid JSON without error.message falls back in the same way: 503 gives "HTTP 503 Service
    // Unavailable".
    QTest::newRow("503 with JSON but no message")
        << "answer" << 503 << QByteArray(R"({"status":"UNAVAILABLE"})")
        << "The Gemini service answered with HTTP 503 Service Unavailable.";

    // The first candidate without text, or ended before its end.
    const auto candidate = [](const char* finishReason, const char* text) {
        // The content object is added only for a non-null text, so nullptr rows send a candidate
        // with no content, and "" rows send one with an empty text part.
        QJsonObject first{{"finishReason", finishReason}, {"index", 0}};
        if (text)
            first.insert("content", QJsonObject{{"parts", QJsonArray{QJsonObject{{"text", text}}}},
                                                {"role", "model"}});
        return QJsonDocument(QJsonObject{{"candidates", QJsonArray{first}}}).toJson();
    };
    // The same cut-off text is expected whether the content is missing, empty or half written, so
    // a partial answer is not shown as feedback.
    const QString cutOff =
        "The feedback was cut off: the model reached its output limit (MAX_TOKENS).";
    QTest::newRow("MAX_TOKENS without content, all of it spent thinking")
        << "answer" << 200 << candidate("MAX_TOKENS", nullptr) << cutOff;
    QTest::newRow("MAX_TOKENS with empty text")
        << "answer" << 200 << candidate("MAX_TOKENS", "") << cutOff;
    QTest::newRow("MAX_TOKENS with half an answer")
        << "answer" << 200 << candidate("MAX_TOKENS", "**Overall Assessment:** Good fo") << cutOff;
    QTest::newRow("SAFETY without content")
        << "answer" << 200 << candidate("SAFETY", nullptr)
        << "The Gemini service withheld the feedback for safety reasons (SAFETY).";
    QTest::newRow("PROHIBITED_CONTENT without content")
        << "answer" << 200 << candidate("PROHIBITED_CONTENT", nullptr)
        << "The Gemini service withheld the feedback for safety reasons (PROHIBITED_CONTENT).";
    QTest::newRow("RECITATION with text")
        << "answer" << 200 << candidate("RECITATION", "**Overall Assessment:** Quoted")
        << "The Gemini service withheld the feedback because it resembled existing text "
           "(RECITATION).";
    QTest::newRow("OTHER without content")
        << "answer" << 200 << candidate("OTHER", nullptr)
        << "The Gemini service ended the feedback early (OTHER).";
    // A STOP candidate whose text is only a blank and a line feed counts as no feedback text.
    QTest::newRow("STOP with blank text") << "answer" << 200 << candidate("STOP", " \n")
                                          << "The Gemini service sent no feedback text.";
    // With no candidates at all, the prompt's blockReason is what the error names.
    QTest::newRow("prompt blocked, no candidate")
        << "answer" << 200
        << QByteArray(R"({"promptFeedback":{"blockReason":"SAFETY","safetyRatings":[]}})")
        << "The Gemini service refused the request (SAFETY).";

    // Status and body go unused here; the error text comes from the failed connection.
    QTest::newRow("connection refused") << "refused" << 0 << QByteArray() << "Connection refused";
    // The whole request has one deadline, which the test fires.
    QTest::newRow("never answers") << "silent" << 0 << QByteArray() << "The request timed out.";
    QTest::newRow("stalls after the headers")
        << "stalled" << 200 << kAnswer << "The request timed out.";
    QTest::newRow("trickles a byte at a time")
        << "trickle" << 200 << kAnswer << "The request timed out.";
}

void TestFeedbackSheet::failuresShowTheirText() {
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    // Sets the row's plain answer first; the challenge branch below replaces it with one that
    // carries the extra header.
    rig.service.respond(status, body);
    if (kind == "404") {
        // Set after the Rig's constructor, so it overrides the test model name for this test only;
        // the next Rig sets it back.
        Defaults::standard().set(GeminiClient::modelKey, QStringLiteral("gemini-1.5-flash-latest"));
    } else if (kind == "challenge") {
        LoopbackHttpServer::Answer answer;
        answer.status = status;
        answer.body = body;
        answer.headers = {{"WWW-Authenticate", R"(Bearer realm="https://accounts.example")"}};
        rig.service.respond(answer);
    } else if (kind == "refused") {
        // The base URL moves to a port with no listener, so no request reaches the loopback
        // server.
        Defaults::standard().set(GeminiClient::baseURLKey,
                                 QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    } else if (kind == "silent") {
        rig.service.neverAnswer();
    } else if (kind == "stalled") {
        rig.service.stallMidAnswer();
    } else if (kind == "trickle") {
        rig.service.trickle();
    }
    rig.startSession("Write report");
    // For the timeout rows, waiting for the request rather than for settling avoids spending
    // kSettleMs. The deadline is then fired by hand.
    if (kind == "silent" || kind == "stalled" || kind == "trickle") {
        QVERIFY(rig.openAndWaitForRequest());
        // Bytes keep coming, and the deadline stays where it was set at the send.
        if (kind == "trickle")
            QTRY_VERIFY(rig.service.trickledBytes() >= 5);
        QCOMPARE(rig.delays.pendingDelays(), QList<double>{60.0});
        QVERIFY(rig.model->isLoadingFeedback());
        // Firing the one delay must end loading, and the client must close its connection, which
        // the server counts as abandoned.
        QVERIFY(rig.delays.fireNext());
        QTRY_VERIFY(!rig.model->isLoadingFeedback());
        QTRY_COMPARE(rig.service.abandonedConnections(), 1);
    } else {
        QVERIFY(rig.openAndSettle());
    }

    QCOMPARE(rig.model->feedbackError(), error);
    // A failed answer leaves no parsed feedback; the error card is shown and the loading card
    // hidden.
    QVERIFY(!rig.model->hasParsedFeedback());
    if (kind == "404")
        QCOMPARE(rig.service.requests().first().target,
                 QByteArray("/v1beta/models/gemini-1.5-flash-latest:generateContent"));
    QTRY_VERIFY(rig.item("errorCard")->isVisible());
    QCOMPARE(textOf(rig.item("errorText")), error);
    QVERIFY(!rig.item("loadingCard")->isVisible());
    QVERIFY(!rig.keyShownAnywhere());
}

// An answer is read up to 2 MiB, whatever its framing, and given up as soon as it shows to
// be larger: by its announced length before its body, else by the bytes as they come, all
// of them counted however small the pieces they come in.
void TestFeedbackSheet::answerSizeIsCapped_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("framing");
    QTest::addColumn<bool>("stall");    // only the first half of the body is sent
    QTest::addColumn<bool>("trickled"); // the body comes in pieces of 16 KiB
    QTest::addColumn<bool>("arrives");
    using Framing = LoopbackHttpServer::Framing;
    // 2 MiB is 2,097,152 bytes; a body of exactly that size is read, and one of 2,097,153 bytes is
    // not.
    const qint64 limit = 2 * 1024 * 1024;
    QTest::newRow("2 MiB, announced")
        << limit << int(Framing::contentLength) << false << false << true;
    QTest::newRow("2 MiB, chunked") << limit << int(Framing::chunked) << false << false << true;
    // Only half the body is sent, so this row can fail only from the announced Content-Length.
    // Without that check the client would be left waiting for bytes that do not come.
    QTest::newRow("a byte more, announced, refused before its body")
        << limit + 1 << int(Framing::contentLength) << true << false << false;
    QTest::newRow("a byte more, chunked")
        << limit + 1 << int(Framing::chunked) << false << false << false;
    // In 16 KiB pieces, 2,097,153 bytes arrive as 128 full pieces of 16,384 bytes plus one piece
    // of 1 byte. The limit is crossed only when the count is carried across all of them.
    QTest::newRow("a byte more, chunked, in small pieces")
        << limit + 1 << int(Framing::chunked) << false << true << false;
    QTest::newRow("a byte more, ended by closing")
        << limit + 1 << int(Framing::untilClose) << false << false << false;
    // An endless answer has no size of its own; the client must stop reading once it passes the
    // limit.
    QTest::newRow("endless, chunked") << limit << int(Framing::endless) << false << false << false;
}

void TestFeedbackSheet::answerSizeIsCapped() {
    QFETCH(qint64, size);
    QFETCH(int, framing);
    QFETCH(bool, stall);
    QFETCH(bool, trickled);
    QFETCH(bool, arrives);
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    // The usual answer, padded with blanks (which JSON allows) to the size.
    LoopbackHttpServer::Answer answer;
    // Pads kAnswer with spaces to exactly the row's size. JSON allows trailing blanks, so an
    // answer at the limit still parses to the usual feedback.
    answer.body = kAnswer + QByteArray(size - kAnswer.size(), ' ');
    answer.framing = LoopbackHttpServer::Framing(framing);
    rig.service.respond(answer);
    if (stall)
        rig.service.stallMidAnswer();
    if (trickled)
        rig.service.trickle(16 * 1024);
    rig.startSession("Write report");
    QVERIFY(rig.openAndSettle());

    QCOMPARE(rig.model->hasParsedFeedback(), arrives);
    if (arrives) {
        QVERIFY(!rig.model->hasFeedbackError());
        QCOMPARE(rig.model->parsedFeedback()->motivation, QStringLiteral("Keep going."));
        return;
    }
    const QString error =
        QStringLiteral("The Gemini service's answer is larger than 2 MiB, so it was not read.");
    QCOMPARE(rig.model->feedbackError(), error);
    QTRY_COMPARE(textOf(rig.item("errorText")), error);
    // Given up part-way: the service could not hand over all it had.
    if (answer.framing == LoopbackHttpServer::Framing::endless)
        QTRY_COMPARE(rig.service.cutShortAnswers(), 1);
}

// The key follows no redirect to another origin; within the origin, the answer is had.
void TestFeedbackSheet::redirects_data() {
    QTest::addColumn<bool>("sameOrigin");
    QTest::newRow("307 to another origin") << false;
    QTest::newRow("307 within the origin") << true;
}

void TestFeedbackSheet::redirects() {
    QFETCH(bool, sameOrigin);
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    // A second server on another port is another origin, even on the same host.
    LoopbackHttpServer elsewhere;
    elsewhere.respond(200, kAnswer);
    const QByteArray target = "/v1beta/models/gemini-test-model:generateContent";
    const QByteArray moved = "/moved/gemini-test-model:generateContent";
    LoopbackHttpServer::Answer redirect;
    redirect.status = 307;
    redirect.body = "Moved";
    redirect.contentType = "text/plain";
    // The Location is an absolute URL: the chosen server's base URL followed by the moved path.
    redirect.headers = {
        {"Location", (sameOrigin ? rig.service.baseUrl() : elsewhere.baseUrl()).toUtf8() + moved}};
    // The first server answers 307 at the usual path and the feedback at the moved path, so a
    // followed same-origin redirect lands back on this server.
    rig.service.respondAt(target, redirect);
    LoopbackHttpServer::Answer feedback;
    feedback.body = kAnswer;
    rig.service.respondAt(moved, feedback);
    rig.startSession("Write report");
    QVERIFY(rig.openAndSettle());

    // A followed 307 keeps the method and the body: the second request is a POST to the moved path
    // with the first request's body.
    if (sameOrigin) {
        QVERIFY(!rig.model->hasFeedbackError());
        QCOMPARE(rig.model->parsedFeedback()->motivation, QStringLiteral("Keep going."));
        QCOMPARE(rig.service.requests().size(), 2);
        const LoopbackHttpServer::Request& followed = rig.service.requests().at(1);
        QCOMPARE(followed.method, QByteArray("POST"));
        QCOMPARE(followed.target, moved);
        QCOMPARE(followed.body, rig.service.requests().first().body);
    } else {
        // Across origins only the first request is made, and the error explains that the key was
        // not sent on.
        QCOMPARE(rig.service.requests().size(), 1);
        QVERIFY(!rig.model->hasParsedFeedback());
        const QString error = QStringLiteral(
            "The Gemini service redirected the request to another address. The redirect was not "
            "followed, so the API key was not sent there.");
        QCOMPARE(rig.model->feedbackError(), error);
        QTRY_COMPARE(textOf(rig.item("errorText")), error);
        // Had the redirect been followed, the request would have reached it by now.
        QVERIFY(elsewhere.requests().isEmpty());
    }
    QVERIFY(!rig.keyShownAnywhere());
}

void TestFeedbackSheet::refusedBeforeSending_data() {
    QTest::addColumn<QString>("key"); // "<none>": no item in the keyring
    QTest::addColumn<QString>("error");
    const QString notConfigured =
        QStringLiteral("Gemini API key not configured. Please set it in Settings.");
    QTest::newRow("no key") << "<none>" << notConfigured;
    QTest::newRow("empty key") << "" << notConfigured;
    const QString unsendable =
        QStringLiteral("The stored Gemini API key contains a line break, so it cannot be sent. "
                       "Please enter it again in Settings.");
    // A line feed, here followed by text shaped like a header, makes the key unsendable; a
    // carriage return alone does the same.
    QTest::newRow("key with a line feed") << kKey + "\nX-Other: 1" << unsendable;
    QTest::newRow("key with a carriage return") << kKey + "\r" << unsendable;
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
    // Every row is refused before any request leaves.
    QVERIFY(rig.service.requests().isEmpty());
    QVERIFY(!rig.keyShownAnywhere());
    // Puts kKey back so that the tests after this one find it.
    QVERIFY(storeKey(kKey));
}

void TestFeedbackSheet::withoutSessionNothingIsAsked() {
    // With no session, the expected error is "No session data available" rather than the
    // missing-key text, which shows the keyring was not consulted.
    QVERIFY(removeKey()); // had the keyring been read, there would be no key
    Rig rig;
    QVERIFY(rig.load());
    QVERIFY(rig.openAndSettle());
    QCOMPARE(rig.model->feedbackError(), QStringLiteral("No session data available"));
    QTRY_VERIFY(rig.item("errorCard")->isVisible());
    // Without a session the completion row and goal list are hidden and progress is 0.
    QVERIFY(!rig.item("completionRow")->isVisible());
    QVERIFY(!rig.item("goalList")->isVisible());
    QCOMPARE(rig.model->progressValue(), 0.0);
    QVERIFY(rig.service.requests().isEmpty());
    // Restores the key that removeKey took away at the start.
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
    // The request has left and the model still holds it.
    QVERIFY(rig.model->hasPendingRequest());
    QTRY_VERIFY(rig.item("loadingCard")->isVisible());

    QSignalSpy abandoned(&rig.service, &LoopbackHttpServer::connectionAbandoned);
    // The close button completes the sheet and Escape only dismisses it, so the completion count
    // is 1 and 0 respectively. Only completion ends the session through Probe.
    if (byEscape)
        QTest::keyClick(rig.window, Qt::Key_Escape);
    else
        QVERIFY(clickItem(rig.window, rig.item("closeButton")));
    QTRY_VERIFY(!rig.isOpen());
    QCOMPARE(rig.completions(), byEscape ? 0 : 1);
    // The request is given up: the service sees the connection go, nothing changes.
    QVERIFY(abandoned.count() > 0 || abandoned.wait(30000));
    QVERIFY(!rig.model->hasPendingRequest());
    // Giving up clears the pending request but leaves the loading flag set and no error, so
    // nothing from the abandoned request shows.
    QVERIFY(rig.model->isLoadingFeedback());
    QVERIFY(!rig.model->hasFeedbackError());
    // Closing stores nothing; only the presenter's end of the session reaches the history.
    QCOMPARE(rig.engine.hasCurrentSession(), byEscape);
    // -1 means completion never ran; 0 means it ran with an empty history, so closing itself
    // stored nothing.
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
    // The late key sends nothing: there is no request, loading stays set and nothing is pending.
    QVERIFY(rig.service.requests().isEmpty());
    QVERIFY(rig.model->isLoadingFeedback());
    QVERIFY(!rig.model->hasPendingRequest());
}

void TestFeedbackSheet::everyPresentationStartsAfresh() {
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    // A 500 answer whose JSON carries a message shows that message, "Backend error", as it is.
    rig.service.respond(500, R"({"error":{"message":"Backend error"}})");
    rig.startSession("Write report");
    QVERIFY(rig.openAndSettle());
    QCOMPARE(rig.model->feedbackError(), QStringLiteral("Backend error"));
    rig.model->setIsEditingReflection(true);
    rig.model->setReflection(QStringLiteral("typed, then closed"));
    QVERIFY(clickItem(rig.window, rig.item("closeButton")));
    QTRY_VERIFY(!rig.isOpen());

    // A new session is needed, because the close button completed the sheet and Probe ended the
    // first session.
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
    // One request per presentation, so two in all.
    QCOMPARE(rig.service.requests().size(), 2);
}

void TestFeedbackSheet::finishSession_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("edited");
    // Four states times empty or edited reflection gives eight rows, named like "loading,
    // reflection edited".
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
    // Both goals are rated, so the stored entry's goals can be checked.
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
        // The failed state and the no-session state share this branch. Without a session no
        // request is sent, so the 429 answer goes unused and the sheet shows the no-session error.
        rig.service.respond(429, R"({"error":{"message":"Quota exceeded"}})");
        QVERIFY(rig.openAndSettle());
    }
    QTRY_VERIFY(rig.item("finishButton")->isVisible());

    // The edit goes through the interface: the editor must be visible and focused before typing,
    // and each key updates the model's reflection.
    if (edited) {
        QVERIFY(clickItem(rig.window, rig.item("editReflectionButton")));
        QQuickItem* editor = rig.item("reflectionEditor");
        QTRY_VERIFY(editor->isVisible() && editor->hasActiveFocus());
        typeText(rig.window, edit);
        QCOMPARE(rig.model->reflection(), edit);
    }
    // Read before finishing, so rows without an edit can check that the preference did not change.
    const QString lastReflectionBefore = rig.engine.userPreferences().lastReflection;
    QSignalSpy abandoned(&rig.service, &LoopbackHttpServer::connectionAbandoned);

    QVERIFY(clickItem(rig.window, rig.item("finishButton")));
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
        // Received rows store each section's content, with the Advice text stored as suggestions;
        // in every other state the four feedback fields are stored empty.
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
    // Changing the reflection on the model alone alters the summary, which uses the sheet's
    // reflection rather than the one saved in the session.
    rig.model->setReflection(QStringLiteral("Calm morning, then meetings."));

    QTRY_VERIFY(rig.item("saveShareButton")->isVisible());
    QVERIFY(clickItem(rig.window, rig.item("saveShareButton")));
    // Two clicks give two writes and two log lines of the same summary. Copying keeps the sheet
    // open, completes nothing and stores no history.
    QVERIFY(clickItem(rig.window, rig.item("saveShareButton")));
    // The summary has a heading, then Goals with a marker per status, Reflection, and AI Feedback
    // with each section's title and content followed by a blank line.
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

    // The button says the summary is on the clipboard, keeping its width, until what the
    // summary is made of changes.
    QQuickItem* share = rig.item("saveShareButton");
    QTRY_VERIFY(rig.item("copiedLabel")->isVisible());
    QCOMPARE(textOf(share), QStringLiteral("Copied"));
    const qreal width = share->width();
    // Setting the same reflection keeps the copied state; only a different value clears it, and
    // the button then gets its label back at the same width.
    rig.model->setReflection(QStringLiteral("Calm morning, then meetings."));
    QVERIFY(rig.model->summaryCopied());
    rig.model->setReflection(QStringLiteral("Changed my mind."));
    QTRY_VERIFY(!rig.item("copiedLabel")->isVisible());
    QCOMPARE(textOf(share), QStringLiteral("Save & Share"));
    QCOMPARE(share->width(), width);
}

// Return, Enter and Space each press the focused button, once.
void TestFeedbackSheet::keysPressEveryButton_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void TestFeedbackSheet::keysPressEveryButton() {
    QFETCH(int, key);
    QVERIFY(storeKey(kKey));
    // Focuses the button with a tab reason, then waits for active focus before pressing. It
    // returns false on timeout, so QVERIFY fails rather than pressing into the wrong item.
    const auto press = [key](Rig& rig, const char* name) {
        QQuickItem* button = rig.item(QString::fromLatin1(name));
        button->forceActiveFocus(Qt::TabFocusReason);
        if (!QTest::qWaitFor([&] { return button->hasActiveFocus(); }, ORVNE_TEST_PATIENCE_MS))
            return false;
        QTest::keyClick(rig.window, Qt::Key(key));
        return true;
    };
    {
        Rig rig;
        QVERIFY(rig.load());
        rig.service.respond(200, kAnswer);
        rig.startSession("Write report", {GoalStatus::completed}, QStringLiteral("Calm."));
        QVERIFY(rig.openAndSettle());
        // The edit button toggles: the first press starts editing and the second ends it.
        QVERIFY(press(rig, "editReflectionButton"));
        QTRY_VERIFY(rig.model->isEditingReflection());
        QVERIFY(press(rig, "editReflectionButton"));
        QTRY_VERIFY(!rig.model->isEditingReflection());
        QVERIFY(press(rig, "saveShareButton"));
        QTRY_COMPARE(rig.clipboard.writes(), 1);
        QTRY_VERIFY(rig.item("copiedLabel")->isVisible());
        QVERIFY(press(rig, "finishButton"));
        QTRY_COMPARE(rig.completions(), 1);
        QVERIFY(!rig.isOpen());
        QCOMPARE(rig.engine.loadSessionHistory().size(), 1);
        // Finish stores the received feedback in the entry.
        QCOMPARE(rig.engine.loadSessionHistory().first().overallAssessment,
                 QStringLiteral("Good focus. You finished early."));
    }
    {
        Rig rig;
        QVERIFY(rig.load());
        rig.service.respond(200, kAnswer);
        rig.startSession("Write report");
        QVERIFY(rig.openAndSettle());
        QVERIFY(press(rig, "closeButton"));
        QTRY_COMPARE(rig.completions(), 1);
        QVERIFY(!rig.isOpen());
        // The close button also completes, and the entry then written holds no overall assessment,
        // so closing does not store the feedback.
        QVERIFY(rig.engine.loadSessionHistory().first().overallAssessment.isEmpty());
    }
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
    // A partially completed goal does not count: two completed of three gives the text "2 of 3"
    // and a bar value of 2/3.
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
    // Badges are found by their text within the goal list, hidden ones included, so both status
    // names match "Completed".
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
    // A reflection of three blanks is kept as it is, not treated as empty.
    rig.startSession("Write report", {}, QStringLiteral("   "));
    QVERIFY(rig.openAndSettle());
    // Blanks are a reflection, shown as they are.
    QTRY_COMPARE(textOf(rig.item("reflectionText")), QStringLiteral("   "));
    QCOMPARE(textOf(rig.item("editReflectionButton")), QStringLiteral("Edit"));

    QVERIFY(clickItem(rig.window, rig.item("editReflectionButton")));
    QTRY_VERIFY(rig.item("reflectionEditor")->hasActiveFocus());
    QCOMPARE(textOf(rig.item("editReflectionButton")), QStringLiteral("Done"));
    QCOMPARE(textOf(rig.item("reflectionEditor")), QStringLiteral("   "));
    // Select all and Backspace empty the model's reflection; once editing ends, the placeholder is
    // shown instead.
    QTest::keyClick(rig.window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(rig.window, Qt::Key_Backspace);
    QCOMPARE(rig.model->reflection(), QString());
    QVERIFY(clickItem(rig.window, rig.item("editReflectionButton")));
    QTRY_VERIFY(rig.item("reflectionText")->isVisible());
    QCOMPARE(textOf(rig.item("reflectionText")), QStringLiteral("No reflection provided"));
    QCOMPARE(rig.model->reflection(), QString());

    // Edited, then closed: nothing of the edit is kept.
    QVERIFY(clickItem(rig.window, rig.item("editReflectionButton")));
    QTRY_VERIFY(rig.item("reflectionEditor")->hasActiveFocus());
    typeText(rig.window, QStringLiteral("kept?"));
    QCOMPARE(rig.model->reflection(), QStringLiteral("kept?"));
    // Closing after an edit keeps none of it. The preference still holds the blanks saved at the
    // start, and the entry written by the presenter's end has an empty reflection.
    QVERIFY(clickItem(rig.window, rig.item("closeButton")));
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
    // The keyboard starts on the footer's first control, always in view, and shows it.
    QTRY_COMPARE(rig.window->activeFocusItem(), rig.item("saveShareButton"));
    QVERIFY(rig.item("saveShareButton")->property("visualFocus").toBool());
    // Tab moves on through finish, close, edit and share; Space presses the focused one.
    QStringList order;
    // Five Tab presses pass finish, close, edit and share, and wrap back to finish, where Space
    // completes the sheet and stores one entry.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(rig.window, Qt::Key_Tab);
        order.append(rig.window->activeFocusItem() ? rig.window->activeFocusItem()->objectName()
                                                   : QString());
    }
    QCOMPARE(order, (QStringList{"finishButton", "closeButton", "editReflectionButton",
                                 "saveShareButton", "finishButton"}));
    QTest::keyClick(rig.window, Qt::Key_Space);
    QTRY_COMPARE(rig.completions(), 1);
    QCOMPARE(rig.engine.loadSessionHistory().size(), 1);
}

void TestFeedbackSheet::pointerOverAButtonShowsTheHand() {
    // No key is stored and no session started here: the sheet settles on the no-session error and
    // still shows the three buttons.
    Rig rig;
    QVERIFY(rig.load());
    QVERIFY(rig.openAndSettle());
    // The pointer comes in and moves on over each button, then away from the sheet.
    for (const char* name : {"closeButton", "saveShareButton", "finishButton"}) {
        QQuickItem* button = rig.item(name);
        // The pointer first enters at the centre, then moves to a point just inside the corner, so
        // the cursor is checked after a move within the button.
        QTest::mouseMove(
            rig.window,
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        QTest::mouseMove(rig.window, button->mapToScene(QPointF(1, 1)).toPoint());
        QTRY_COMPARE(rig.window->cursor().shape(), Qt::PointingHandCursor);
        // A point near the window's corner lies outside every button, so the cursor must return to
        // the arrow.
        QTest::mouseMove(rig.window, QPoint(5, 5));
        QTRY_COMPARE(rig.window->cursor().shape(), Qt::ArrowCursor);
    }
}

// A 1,000,000-character word in the answer: the sheet lays out one piece of it, the rest
// comes piece by piece while the event loop keeps serving, and "Finish Session" stores it
// whole.
// The session carries a reflection of a million characters without a space. Shown as text,
// no editor is made for it; "Edit" puts its start in the editor and says the rest is kept;
// an edit there and "Finish Session" store the whole text with the edit in it, never cut.
// A paste over all the editor shows replaces the whole text: it goes in as far as there is
// room, says what was left out, and is stored alone.
void TestFeedbackSheet::aMillionCharacterReflectionIsEditedWhole() {
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    rig.service.respond(200, kAnswer);
    const QString word(1'000'000, QLatin1Char('w'));
    const int limit = EditorText::maximumLength;
    rig.startSession("Write report", {GoalStatus::completed}, word);
    QVERIFY(rig.openAndSettle());
    // With the text shown but not edited, no editor item exists, so the lookup returns null.
    QVERIFY(!rig.item("reflectionEditor"));
    // The shown text is the first TextPieces::pieceLength characters followed by an ellipsis.
    QTRY_COMPARE(textOf(findIn(rig.item("reflectionText"), "firstPiece")),
                 word.left(TextPieces::pieceLength) + QStringLiteral("…"));

    QVERIFY(clickItem(rig.window, rig.item("editReflectionButton")));
    QTRY_VERIFY(rig.item("reflectionEditor") && rig.item("reflectionEditor")->hasActiveFocus());
    QQuickItem* editor = rig.item("reflectionEditor");
    // The editor holds the first EditorText::maximumLength characters, and the notice reports the
    // rest as kept: 1,000,000 minus that length.
    QCOMPARE(textOf(editor), word.left(limit));
    QQuickItem* notice = rig.item("feedbackReflectionNotice");
    QVERIFY(notice->isVisible());
    QCOMPARE(textOf(findIn(notice, "editorKeptText")), EditorText::keptNotice(word.size() - limit));
    // The editor is full: its last character typed over.
    QMetaObject::invokeMethod(editor, "select", Q_ARG(int, limit - 1), Q_ARG(int, limit));
    QTest::keyClick(rig.window, Qt::Key_E);
    const QString edited = word.left(limit - 1) + QLatin1Char('e') + word.mid(limit);
    QCOMPARE(rig.model->reflection(), edited);

    // A million more pasted over all the editor holds: what fits goes in, the user is told.
    QGuiApplication::clipboard()->setText(QString(1'000'000, QLatin1Char('p')));
    QTest::keyClick(rig.window, Qt::Key_A, Qt::ControlModifier);
    // Select all and paste replace the whole reflection, hidden tail included. The editor gets
    // limit characters, the cut notice reports limit of 1,000,000, and the kept notice is hidden.
    QTest::keyClick(rig.window, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(textOf(editor), QString(limit, QLatin1Char('p')));
    QCOMPARE(textOf(findIn(notice, "editorCutText")), EditorText::cutNotice(limit, 1'000'000));
    QVERIFY(!qobject_cast<QQuickItem*>(findIn(notice, "editorKeptNotice"))->isVisible());
    const QString pasted(limit, QLatin1Char('p'));
    QCOMPARE(rig.model->reflection(), pasted);

    // Finish stores the pasted text alone, both as the preference and in the history entry.
    QVERIFY(clickItem(rig.window, rig.item("finishButton")));
    QTRY_COMPARE(rig.completions(), 1);
    QCOMPARE(rig.engine.userPreferences().lastReflection, pasted);
    QCOMPARE(rig.engine.loadSessionHistory().first().reflection, pasted);
}

// Tab and Shift+Tab leave the reflection editor for the controls around it and type no tab.
void TestFeedbackSheet::tabLeavesTheReflectionEditor() {
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    rig.service.respond(200, kAnswer);
    rig.startSession("Write report", {GoalStatus::completed}, QStringLiteral("Calm"));
    QVERIFY(rig.openAndSettle());
    QVERIFY(clickItem(rig.window, rig.item("editReflectionButton")));
    QTRY_VERIFY(rig.item("reflectionEditor") && rig.item("reflectionEditor")->hasActiveFocus());
    // Tab moves from the editor to the share button, and Backtab back to the edit button; the
    // unchanged text shows that no tab character went in.
    QTest::keyClick(rig.window, Qt::Key_Tab);
    QTRY_VERIFY(rig.item("saveShareButton")->hasActiveFocus());
    rig.item("reflectionEditor")->forceActiveFocus();
    QTest::keyClick(rig.window, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(rig.item("editReflectionButton")->hasActiveFocus());
    QCOMPARE(rig.model->reflection(), QStringLiteral("Calm"));
    QCOMPARE(textOf(rig.item("reflectionEditor")), QStringLiteral("Calm"));
}

void TestFeedbackSheet::longWordAnswerIsLaidOutInBoundedTime() {
    QVERIFY(storeKey(kKey));
    Rig rig;
    QVERIFY(rig.load());
    rig.startSession("Write report", {GoalStatus::completed});
    const QString word(1'000'000, QLatin1Char('w'));
    // Compact JSON keeps the body free of indentation around the million-character word.
    rig.service.respond(
        200,
        QJsonDocument(
            QJsonObject{{"candidates",
                         QJsonArray{QJsonObject{
                             {"content",
                              QJsonObject{{"parts", QJsonArray{QJsonObject{
                                                        {"text", "**Overall Assessment:** " + word +
                                                                     "\n**Motivation:** "
                                                                     "Keep going."}}}}}}}}}})
            .toJson(QJsonDocument::Compact));
    // Counts the turns of the event loop, and how far the text had been revealed at each.
    QList<int> revealedAtTurn;
    QQuickItem* content = nullptr;
    // A zero-interval timer fires once per turn of the event loop and records how many pieces were
    // shown at that turn. content is null until found, so turns before that record 0.
    QTimer turns;
    turns.setInterval(0);
    connect(&turns, &QTimer::timeout, this,
            [&] { revealedAtTurn.append(content ? content->property("shownPieces").toInt() : 0); });
    turns.start();

    QVERIFY(rig.openAndSettle());
    QVERIFY(rig.model->hasParsedFeedback());
    QCOMPARE(rig.model->parsedFeedback()->overallAssessment, word);
    QTRY_VERIFY(rig.item("sectionContent") && rig.item("sectionContent")->isVisible());
    content = rig.item("sectionContent");
    // What is laid out is bounded: the cards hold one piece of the word.
    const QStringList laidOut = laidOutTexts(rig.item("feedbackScroll"));
    // Everything laid out must stay under two pieces' worth of characters, while still including
    // the first piece and its ellipsis.
    qsizetype characters = 0;
    for (const QString& text : laidOut)
        characters += text.size();
    QVERIFY2(characters < 2 * TextPieces::pieceLength, qPrintable(QString::number(characters)));
    QVERIFY(laidOut.contains(word.left(TextPieces::pieceLength) + QStringLiteral("…")));

    // Read whole: "Show All" reveals it piece by piece, one per turn of the event loop.
    auto* toggle = qobject_cast<QQuickItem*>(findIn(content, "longTextToggle"));
    QVERIFY(toggle && toggle->isVisible());
    toggle->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(rig.window, Qt::Key_Return);
    // Return on the toggle shows all pieces; the test waits until shownPieces equals their count.
    const int pieces = content->property("pieces").toStringList().size();
    QTRY_COMPARE(content->property("shownPieces").toInt(), pieces);
    QStringList shown = laidOutTexts(content);
    // The last laid-out text is the Show Less toggle; the rest, joined, must be the whole word.
    QCOMPARE(shown.takeLast(), QStringLiteral("Show Less"));
    QCOMPARE(shown.join(QString()), word);
    QVERIFY(revealedAtTurn.count(pieces) > 0);
    // Many distinct recorded counts show that pieces were revealed across turns: with 10 pieces,
    // at least 6 different values are needed.
    QVERIFY2(QSet<int>(revealedAtTurn.cbegin(), revealedAtTurn.cend()).size() > pieces / 2,
             "the event loop did not turn between the pieces");

    // Nothing stored is cut.
    QVERIFY(clickItem(rig.window, rig.item("finishButton")));
    QTRY_COMPARE(rig.completions(), 1);
    QCOMPARE(rig.engine.loadSessionHistory().first().overallAssessment, word);
}

// The sheet in each of its looks. With ORVNE_SCREENSHOT_DIR set, each is saved there.
void TestFeedbackSheet::screens() {
    QVERIFY(storeKey(kKey));
    const QString folder = qEnvironmentVariable("ORVNE_SCREENSHOT_DIR");
    // Waits 400 ms and grabs the window; a null image fails the test, and the image is saved only
    // when the folder variable is set.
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
        // The server never answers, so this picture shows the loading state.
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
        // Scrolls the flickable to its end: content height minus the visible height.
        flickable->setProperty("contentY",
                               flickable->property("contentHeight").toReal() - flickable->height());
        shoot(rig, "feedback-3-result-scrolled.png");
        QVERIFY(clickItem(rig.window, rig.item("editReflectionButton")));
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
        // " , " yields no goals, so the goal list is hidden.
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
    {
        Rig rig;
        QVERIFY(rig.load());
        rig.service.respond(200, R"({"candidates":[{"finishReason":"MAX_TOKENS","index":0}]})");
        rig.startSession("Write the quarterly report", {GoalStatus::completed});
        QVERIFY(rig.openAndSettle());
        shoot(rig, "feedback-8-cut-off.png");
    }
    {
        Rig rig;
        QVERIFY(rig.load());
        // The third argument sets the answer's content type to HTML.
        rig.service.respond(502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html");
        rig.startSession("Write the quarterly report", {GoalStatus::completed});
        QVERIFY(rig.openAndSettle());
        shoot(rig, "feedback-9-bad-gateway.png");
    }
    {
        Rig rig;
        QVERIFY(rig.load());
        rig.service.respond(200, kAnswer);
        rig.startSession("Write the quarterly report, Review pull requests",
                         {GoalStatus::completed, GoalStatus::partiallyCompleted},
                         QStringLiteral("Steady until the reviews."));
        QVERIFY(rig.openAndSettle());
        QQuickItem* share = rig.item("saveShareButton");
        QTRY_VERIFY(share->isVisible());
        share->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(rig.window, Qt::Key_Return);
        QTRY_VERIFY(rig.item("copiedLabel")->isVisible());
        shoot(rig, "feedback-10-summary-copied.png");
    }
    {
        // A word of 1,000,000 characters in the answer and in the reflection: each shown
        // cut after its first piece, with "Show All".
        Rig rig;
        QVERIFY(rig.load());
        const QString word(1'000'000, QLatin1Char('w'));
        // Both the answer and the reflection carry a million-character word, so each card shows
        // only its first piece.
        rig.service.respond(
            200, QJsonDocument(
                     QJsonObject{
                         {"candidates",
                          QJsonArray{QJsonObject{
                              {"content",
                               QJsonObject{
                                   {"parts", QJsonArray{QJsonObject{
                                                 {"text", "**Overall Assessment:** " + word +
                                                              "\n**Patterns Observed:** Steady."
                                                              "\n**Advice:** Rest.\n**Motivation:**"
                                                              " Keep going."}}}}}}}}}})
                     .toJson(QJsonDocument::Compact));
        rig.startSession("Write the quarterly report", {GoalStatus::completed},
                         QString(1'000'000, QLatin1Char('r')));
        QVERIFY(rig.openAndSettle());
        QVERIFY(rig.model->hasParsedFeedback());
        shoot(rig, "feedback-11-long-word-cut.png");
        QQuickItem* scroll = rig.item("feedbackScroll");
        auto* flickable = scroll->property("contentItem").value<QQuickItem*>();
        flickable->setProperty("contentY",
                               flickable->property("contentHeight").toReal() - flickable->height());
        shoot(rig, "feedback-12-long-reflection-cut.png");
    }
}

QTEST_MAIN(TestFeedbackSheet)
#include "tst_feedback_sheet.moc"
