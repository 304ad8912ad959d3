#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the glowing orb draws for the elapsed fraction and the pause flag, and when its
// gentle pulse runs. The orb item binds to it; nothing here knows about the countdown.
class GlowingOrbModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Elapsed fraction, normally 0 to 1; used as given, never clamped.
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(bool isActive READ isActive WRITE setIsActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool isPaused READ isPaused WRITE setIsPaused NOTIFY isPausedChanged)
    Q_PROPERTY(double orbSize READ orbSize NOTIFY appearanceChanged)
    Q_PROPERTY(double glowIntensity READ glowIntensity NOTIFY appearanceChanged)
    Q_PROPERTY(double glowRadius READ glowRadius NOTIFY appearanceChanged)
    // "orange", "blue", "cyan" or "yellow".
    Q_PROPERTY(QString colorName READ colorName NOTIFY appearanceChanged)
    // True while the disc swells and shrinks (2 s each way, forever).
    Q_PROPERTY(bool pulsing READ pulsing NOTIFY pulsingChanged)
    // How long the disc takes to settle when the pulse stops, in milliseconds.
    Q_PROPERTY(int pulseStopDuration READ pulseStopDuration NOTIFY pulsingChanged)

public:
    struct Appearance {
        double size;          // width and height of the main disc
        double glowIntensity; // opacity of the disc and its highlight
        double glowRadius;    // blur radius of the disc's glow
        QString colorName;
    };
    static Appearance appearance(double progress, bool isPaused);

    static constexpr int stopWhenInactive = 500;
    static constexpr int stopWhenPaused = 300;

    explicit GlowingOrbModel(QObject* parent = nullptr);

    double progress() const { return m_progress; }
    void setProgress(double progress);
    bool isActive() const { return m_isActive; }
    void setIsActive(bool active);
    bool isPaused() const { return m_isPaused; }
    void setIsPaused(bool paused);

    double orbSize() const { return appearance(m_progress, m_isPaused).size; }
    double glowIntensity() const { return appearance(m_progress, m_isPaused).glowIntensity; }
    double glowRadius() const { return appearance(m_progress, m_isPaused).glowRadius; }
    QString colorName() const { return appearance(m_progress, m_isPaused).colorName; }
    bool pulsing() const { return m_pulsing; }
    int pulseStopDuration() const { return m_pulseStopDuration; }

    // The orb came on screen: it starts pulsing, whatever its inputs say. Changes of the
    // inputs before that start or stop nothing.
    Q_INVOKABLE void appear();

Q_SIGNALS:
    void progressChanged();
    void isActiveChanged();
    void isPausedChanged();
    void appearanceChanged();
    void pulsingChanged();

private:
    void startAnimations();
    void stopAnimations(int duration);

    double m_progress = 0.0;
    bool m_isActive = false;
    bool m_isPaused = false;
    bool m_appeared = false;
    bool m_pulsing = false;
    int m_pulseStopDuration = stopWhenInactive;
};
