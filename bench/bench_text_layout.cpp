// Laying out texts from outside (a service's answer, a stored reflection, a typed goal)
// whatever their shape, through the screens' own text items:
// - LongText given a word without spaces of 200,000 and 1,000,000 characters: the time to
//   split it and lay out its first piece, cut (what a screen does when the text arrives):
//   goal under 50 ms at both sizes, the same at both;
// - "Show All" on the 1,000,000-character word: the longest turn of the event loop while
//   the pieces are revealed one per turn (goal under 50 ms), and the whole reveal;
// - for comparison, a plain text item given the word whole: the time grows with the
//   square of the word's length, which is why a long text is never laid out whole;
// - an editor in the editors' wrap mode (lines broken anywhere) given a word of 10,000
//   characters, the most an editor holds (EditorText), and of 20,000 to 1,000,000: the
//   time grows faster than the length, which is why no editor holds more.
#include "Styling/TextPieces.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include "QuietReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

// One item of the screens' own types in a window, 600 pixels wide.
struct Stage {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> item;

    explicit Stage(const QByteArray& qml) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport Orvane\n" + qml,
                          QUrl());
        item.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!item)
            qFatal("%s", qPrintable(component.errorString()));
        item->setParentItem(window.contentItem());
        item->setWidth(600);
        window.resize(620, 800);
    }
    // The height the item's layout gives it: reading it lays the text out.
    qreal height() const { return item->implicitHeight(); }
};

QString word(qsizetype length) {
    return QString(length, QLatin1Char('w'));
}

void BM_LongTextFirstPiece(benchmark::State& state) {
    const QString text = word(state.range(0));
    Stage stage("LongText { font.pixelSize: 14; wrapMode: Text.Wrap }");
    for (auto _ : state) {
        stage.item->setProperty("text", QString());
        stage.item->setProperty("text", text);
        benchmark::DoNotOptimize(stage.height());
    }
    state.counters["pieces"] = double(stage.item->property("pieces").toStringList().size());
}
BENCHMARK(BM_LongTextFirstPiece)
    ->Arg(200'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LongTextShowAll(benchmark::State& state) {
    const QString text = word(1'000'000);
    Stage stage("LongText { font.pixelSize: 14; wrapMode: Text.Wrap }");
    stage.item->setProperty("text", text);
    const int pieces = stage.item->property("pieces").toStringList().size();
    double longestTurnMs = 0;
    for (auto _ : state) {
        stage.item->setProperty("expanded", false);
        stage.item->setProperty("expanded", true);
        // One piece per turn: each turn's time is one piece's layout.
        QElapsedTimer turn;
        while (stage.item->property("shownPieces").toInt() < pieces) {
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            benchmark::DoNotOptimize(stage.height());
            longestTurnMs = std::max(longestTurnMs, turn.nsecsElapsed() / 1e6);
        }
    }
    state.counters["pieces"] = pieces;
    state.counters["longest_turn_ms"] = longestTurnMs;
}
BENCHMARK(BM_LongTextShowAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlainTextWholeWord(benchmark::State& state) {
    const QString text = word(state.range(0));
    Stage stage("StyledText { font.pixelSize: 14; wrapMode: Text.Wrap }");
    for (auto _ : state) {
        stage.item->setProperty("text", QString());
        stage.item->setProperty("text", text);
        benchmark::DoNotOptimize(stage.height());
    }
}
BENCHMARK(BM_PlainTextWholeWord)
    ->Arg(TextPieces::pieceLength)
    ->Arg(10'000)
    ->Arg(30'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EditorLongWord(benchmark::State& state) {
    const QString text = word(state.range(0));
    Stage stage("TextArea { font.pixelSize: 14; textFormat: TextEdit.PlainText; "
                "wrapMode: ORVNEStyle.editorWrapMode(text) }");
    for (auto _ : state) {
        stage.item->setProperty("text", QString());
        stage.item->setProperty("text", text);
        benchmark::DoNotOptimize(stage.height());
    }
}
BENCHMARK(BM_EditorLongWord)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(50'000)
    ->Arg(200'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    return runBenchmarksWithQuietOutput(argc, argv);
}
