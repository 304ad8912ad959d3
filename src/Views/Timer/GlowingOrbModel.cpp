/*
 * Turns the elapsed fraction and the pause flag into the orb's size, glow and colour name, and
 * switches the pulse on and off once the orb has appeared. The setters store their input and
 * notify even when the value is unchanged. Only a real change of the active or paused flag after
 * appear() starts or stops the pulse. A stop that turns the pulse off also records how long the
 * disc takes to settle.
 */
#include "Views/Timer/GlowingOrbModel.h"

GlowingOrbModel::Appearance GlowingOrbModel::appearance(double p, bool isPaused) {
    Appearance a;
    // Linear in progress: 0 gives size 80, intensity 0.3 and radius 10; 1 gives 200, 1.0 and 50;
    // 0.5 gives 140, 0.65 and 30.
    a.size = 120.0 * p + 80.0;
    a.glowIntensity = 0.7 * p + 0.3;
    a.glowRadius = 40.0 * p + 10.0;
    if (isPaused) {
        // Pausing shrinks all three, so at progress 0.5 the orb becomes 112 wide, 0.39 intense,
        // with radius 15.
        a.size *= 0.8;
        a.glowIntensity *= 0.6;
        a.glowRadius *= 0.5;
    }
    // Strict comparisons: a progress that is not a number falls through to yellow.
    if (isPaused)
        a.colorName = QStringLiteral("orange");
    else if (p < 0.3)
        a.colorName = QStringLiteral("blue");
    else if (p < 0.7)
        a.colorName = QStringLiteral("cyan");
    else
        a.colorName = QStringLiteral("yellow");
    return a;
}

GlowingOrbModel::GlowingOrbModel(QObject* parent) : QObject(parent) {}

void GlowingOrbModel::setProgress(double progress) {
    m_progress = progress;
    Q_EMIT progressChanged();
    Q_EMIT appearanceChanged();
}

void GlowingOrbModel::setIsActive(bool active) {
    const bool changed = active != m_isActive;
    m_isActive = active;
    Q_EMIT isActiveChanged();
    // Before appear(), or for a repeated value, only the flag is stored; appear() later starts the
    // pulse regardless.
    if (!changed || !m_appeared)
        return;
    if (active)
        startAnimations();
    else
        stopAnimations(stopWhenInactive);
}

void GlowingOrbModel::setIsPaused(bool paused) {
    const bool changed = paused != m_isPaused;
    m_isPaused = paused;
    Q_EMIT isPausedChanged();
    Q_EMIT appearanceChanged();
    if (!changed || !m_appeared)
        return;
    // Pausing stops with the shorter 300 ms settle; resuming restarts the pulse only when the orb
    // is also active.
    if (paused)
        stopAnimations(stopWhenPaused);
    else if (m_isActive)
        startAnimations();
}

void GlowingOrbModel::appear() {
    m_appeared = true;
    startAnimations();
}

void GlowingOrbModel::startAnimations() {
    m_pulsing = true;
    Q_EMIT pulsingChanged();
}

void GlowingOrbModel::stopAnimations(int duration) {
    // Already off: nothing changes, so the first stop's easing stays.
    if (!m_pulsing)
        return;
    m_pulsing = false;
    m_pulseStopDuration = duration;
    Q_EMIT pulsingChanged();
}
