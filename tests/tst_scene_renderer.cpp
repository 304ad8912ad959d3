// Drawing without shaders: which scene renderer the window takes for the OpenGL at hand and
// the settings, the glow images blurred on the processor, and the orb drawn from them as its
// look follows the countdown.
#include "Platform/SceneRenderer.h"
#include "Styling/GlowImage.h"
#include "Views/Timer/GlowingOrbModel.h"
#include "support/QuickSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

using SceneRenderer::Path;
using SceneRenderer::ProbeAnswer;
using SceneRenderer::Settings;

Q_DECLARE_METATYPE(SceneRenderer::ProbeAnswer::Outcome)

class TestSceneRenderer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choiceFollowsRendererAndSettings_data();
    void choiceFollowsRendererAndSettings();
    void glowImageIsTheBlurredShape();
    void orbGlowFollowsTheLook();
    void softShadowIsDrawnWithoutShaders();
    void liveDropShadowLoadsByAddress();
};

void TestSceneRenderer::choiceFollowsRendererAndSettings_data() {
    QTest::addColumn<QString>("renderer");       // ORVNE_RENDERER
    QTest::addColumn<QString>("qtQuickBackend"); // QT_QUICK_BACKEND
    QTest::addColumn<ProbeAnswer::Outcome>("outcome");
    QTest::addColumn<QString>("glRenderer");
    QTest::addColumn<bool>("probes");
    QTest::addColumn<QString>("path"); // "software", "opengl" or "unchanged"

    const QString llvmpipe = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
    const QString gpu = QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)");
    QTest::newRow("llvmpipe") << ""
                              << "" << ProbeAnswer::Named << llvmpipe << true << "software";
    QTest::newRow("softpipe") << ""
                              << "" << ProbeAnswer::Named << "softpipe" << true << "software";
    QTest::newRow("classic swrast")
        << ""
        << "" << ProbeAnswer::Named << "Software Rasterizer" << true << "software";
    QTest::newRow("zink over llvmpipe")
        << ""
        << "" << ProbeAnswer::Named << "zink (llvmpipe (LLVM 15.0.6, 256 bits))" << true
        << "software";
    QTest::newRow("a graphics processor") << ""
                                          << "" << ProbeAnswer::Named << gpu << true << "unchanged";
    QTest::newRow("virgl") << ""
                           << "" << ProbeAnswer::Named << "virgl (Intel UHD)" << true
                           << "unchanged";
    QTest::newRow("no OpenGL") << ""
                               << "" << ProbeAnswer::NoOpenGL << "" << true << "software";
    QTest::newRow("no answer in time") << ""
                                       << "" << ProbeAnswer::NoAnswer << "" << true << "unchanged";
    QTest::newRow("forced software over a processor")
        << "software"
        << "" << ProbeAnswer::NotAsked << "" << false << "software";
    QTest::newRow("forced OpenGL over llvmpipe")
        << "OpenGL"
        << "" << ProbeAnswer::NotAsked << "" << false << "opengl";
    QTest::newRow("forcing wins over QT_QUICK_BACKEND")
        << "opengl"
        << "software" << ProbeAnswer::NotAsked << "" << false << "opengl";
    QTest::newRow("QT_QUICK_BACKEND left to decide")
        << ""
        << "software" << ProbeAnswer::NotAsked << "" << false << "unchanged";
    QTest::newRow("an unknown setting is no setting")
        << "fast"
        << "" << ProbeAnswer::Named << llvmpipe << true << "software";
}

void TestSceneRenderer::choiceFollowsRendererAndSettings() {
    QFETCH(QString, renderer);
    QFETCH(QString, qtQuickBackend);
    QFETCH(ProbeAnswer::Outcome, outcome);
    QFETCH(QString, glRenderer);
    QFETCH(bool, probes);
    QFETCH(QString, path);

    const Settings settings{renderer, qtQuickBackend};
    QCOMPARE(SceneRenderer::needsProbe(settings), probes);
    const SceneRenderer::Choice choice = SceneRenderer::choose(settings, {outcome, glRenderer});
    const QString chosen = !choice.path                     ? QStringLiteral("unchanged")
                           : *choice.path == Path::Software ? QStringLiteral("software")
                                                            : QStringLiteral("opengl");
    QCOMPARE(chosen, path);
    if (!glRenderer.isEmpty())
        QVERIFY2(choice.reason.contains(glRenderer), qPrintable(choice.reason));
}

void TestSceneRenderer::glowImageIsTheBlurredShape() {
    // A disc in its own colour with its glow, as the orb draws it.
    const QColor blue(QStringLiteral("#007AFF"));
    const GlowImage::Look disc{blue, 100, 100, 50, 20, true};
    const QImage image = GlowImage::image(disc);
    QCOMPARE(image.size(), QSize(100 + 2 * 22, 100 + 2 * 22));
    // The disc's centre is the corner between pixels (71, 71) and (72, 72).
    QCOMPARE(image.pixelColor(72, 72), blue);
    // Pixels k whole pixels out from the centre, to the right, left, below and above.
    const auto alphaAt = [&image](int k) {
        return QList<int>{
            image.pixelColor(72 + k, 72).alpha(), image.pixelColor(71 - k, 72).alpha(),
            image.pixelColor(72, 72 + k).alpha(), image.pixelColor(72, 71 - k).alpha()};
    };
    const auto right = [&alphaAt](int k) { return alphaAt(k).first(); };
    // Centred: the same on every side; solid at the disc's edge, fading over the radius.
    for (int k : {45, 52, 60, 69}) {
        const QList<int> sides = alphaAt(k);
        QVERIFY2(*std::max_element(sides.begin(), sides.end()) -
                         *std::min_element(sides.begin(), sides.end()) <=
                     1,
                 qPrintable(QString::number(k)));
    }
    QCOMPARE(right(48), 255);
    QVERIFY(right(55) > right(60) && right(60) > right(66));
    QVERIFY(right(66) > 0);
    QCOMPARE(right(71), 0); // beyond the blur's reach
    // In the disc's colour, premultiplied by the glow's alpha.
    const QRgb glow = image.pixel(72 + 60, 72);
    for (const auto& [channel, full] :
         {std::pair{qRed(glow), blue.red()}, std::pair{qGreen(glow), blue.green()},
          std::pair{qBlue(glow), blue.blue()}})
        QVERIFY(qAbs(channel - qAlpha(glow) * full / 255) <= 1);

    // A translucent shadow under a card, without the card: at most the shadow colour's own
    // alpha, about half of it at the card's edge, and some of it 8 pixels out.
    const GlowImage::Look shadow{QColor(0, 0, 0, 20), 200, 120, 16, 24, false};
    const QImage card = GlowImage::image(shadow);
    QCOMPARE(card.size(), QSize(200 + 2 * 26, 120 + 2 * 26));
    QCOMPARE(card.pixelColor(126, 86).alpha(), 20);
    QVERIFY(card.pixelColor(26, 86).alpha() <= 12 && card.pixelColor(26, 86).alpha() >= 8);
    QVERIFY(card.pixelColor(18, 86).alpha() > 0);
    QCOMPARE(card.pixelColor(126, 86).red(), 0);
    // Asked again, the same image comes from the cache.
    QCOMPARE(GlowImage::image(shadow).constBits(), card.constBits());
}

void TestSceneRenderer::orbGlowFollowsTheLook() {
    QmlWindow qml;
    QVERIFY(qml.loadData("import QtQuick\nimport Orvane\n"
                         "Window { width: 400; height: 300; visible: true\n"
                         "  GlowingOrbView { objectName: 'orb'; anchors.centerIn: parent;"
                         "    width: 400; height: 250 } }"));
    QQuickWindow* window = qml.window;
    // The tests draw with the software renderer, as the application does over llvmpipe.
    QCOMPARE(window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    QObject* orb = findIn(window->contentItem(), QStringLiteral("orb"));
    auto* disc = qobject_cast<QQuickItem*>(findIn(orb, QStringLiteral("orbDisc")));
    QVERIFY(orb && disc);

    struct Look {
        double progress;
        bool paused;
        const char* color;
        double size;
        int glow;
    };
    // Each look's disc, glow radius, colour and intensity; the image follows each change.
    for (const Look& look :
         {Look{0.15, false, "#007AFF", 98, 16}, Look{0.45, false, "#55BEF0", 134, 28},
          Look{0.85, false, "#FFCC00", 182, 44}, Look{0.85, true, "#FF9500", 145.5, 22},
          Look{0.45, true, "#FF9500", 107, 14}}) {
        const QString row =
            QStringLiteral("%1%2").arg(look.progress).arg(look.paused ? " paused" : "");
        orb->setProperty("progress", look.progress);
        orb->setProperty("isPaused", look.paused);
        auto* glow = qobject_cast<GlowImage*>(findIn(orb, QStringLiteral("orbGlow")));
        QVERIFY2(glow && glow->isVisible(), qPrintable(row));
        QCOMPARE(glow->color(), QColor(QString::fromLatin1(look.color)));
        QCOMPARE(glow->shapeWidth(), look.size);
        QCOMPARE(glow->shapeHeight(), look.size);
        QCOMPARE(glow->cornerRadius(), look.size / 2);
        QCOMPARE(glow->radius(), look.glow);
        QVERIFY(glow->drawsShape());
        // The disc in the image lies exactly where the disc itself would.
        const qreal margin = GlowImage::margin(look.glow);
        QCOMPARE(QSizeF(glow->width(), glow->height()),
                 QSizeF(look.size + 2 * margin, look.size + 2 * margin));
        QCOMPARE(glow->mapToItem(disc, QPointF(margin, margin) + QPointF(look.size, look.size) / 2),
                 QPointF(disc->width(), disc->height()) / 2);
        // Drawn at the glow intensity (to the colour level), over nothing live.
        const double intensity =
            GlowingOrbModel::appearance(look.progress, look.paused).glowIntensity;
        QVERIFY2(std::abs(disc->opacity() - intensity) <= 0.5 / 255, qPrintable(row));
        QVERIFY(!disc->property("layer").value<QObject*>()->property("enabled").toBool());
        QCOMPARE(findIn(disc, QStringLiteral("orbLiveGlow"))->property("item").value<QObject*>(),
                 nullptr);
    }

    // A second of an hour's countdown moves the brightness by far less than a colour level:
    // the disc keeps its opacity, so nothing of it is drawn again, until a level is crossed.
    orb->setProperty("isPaused", false);
    orb->setProperty("progress", 0.9);
    const qreal atNinety = disc->opacity();
    orb->setProperty("progress", 0.9 + 1.0 / 3600);
    QCOMPARE(disc->opacity(), atNinety);
    orb->setProperty("progress", 0.9 + 30.0 / 3600);
    QVERIFY(disc->opacity() > atNinety);
}

// Where shaders run, glows and shadows are DropShadows loaded by address, so that the
// graphical effects are loaded only there.
void TestSceneRenderer::liveDropShadowLoadsByAddress() {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent style(&engine);
    style.setData("import QtQuick\nimport Orvane\nQtObject { property url address: "
                  "ORVNEStyle.liveDropShadow }",
                  QUrl());
    std::unique_ptr<QObject> holder(style.create());
    QVERIFY2(holder, qPrintable(style.errorString()));
    QQmlComponent shadow(&engine, holder->property("address").toUrl());
    std::unique_ptr<QObject> item(shadow.create());
    QVERIFY2(item, qPrintable(shadow.errorString()));
    bool dropShadow = false;
    for (const QMetaObject* type = item->metaObject(); type; type = type->superClass())
        dropShadow = dropShadow || QByteArray(type->className()).startsWith("DropShadow");
    QVERIFY(dropShadow);
    item->setProperty("radius", 22);
    QCOMPARE(item->property("samples").toInt(), 45);
    QCOMPARE(item->property("transparentBorder").toBool(), true);
}

void TestSceneRenderer::softShadowIsDrawnWithoutShaders() {
    // A white card casting a shadow 8 pixels down on a white window.
    QmlWindow qml;
    QVERIFY(qml.loadData("import QtQuick\nimport Orvane\n"
                         "Window { width: 400; height: 340; visible: true; color: 'white'\n"
                         "  SoftShadow { objectName: 'shadow'; anchors.fill: card; shape: card;"
                         "    cornerRadius: 16; radius: 8; verticalOffset: 8;"
                         "    color: Qt.rgba(0, 0, 0, 0.5) }\n"
                         "  Rectangle { id: card; x: 100; y: 100; width: 200; height: 120;"
                         "    radius: 16; color: 'white' } }"));
    QQuickWindow* window = qml.window;
    QCOMPARE(window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);

    const QImage picture = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    const auto grey = [&picture](int x, int y) { return qGray(picture.pixel(x, y)); };
    QCOMPARE(grey(20, 20), 255);   // far from the card
    QCOMPARE(grey(200, 160), 255); // the card covers its own shadow
    // Below the card the shadow shows, stronger than beside it and above it, fading outwards.
    QVERIFY2(grey(200, 224) < 200, qPrintable(QString::number(grey(200, 224))));
    QVERIFY(grey(200, 224) < grey(200, 232) && grey(200, 232) < 255);
    QVERIFY(grey(200, 224) < grey(304, 160) && grey(304, 160) < 255);
    QVERIFY(grey(304, 160) < grey(200, 96));
    QCOMPARE(grey(200, 240), 255); // beyond the blur's reach
}

QTEST_MAIN(TestSceneRenderer)
#include "tst_scene_renderer.moc"
