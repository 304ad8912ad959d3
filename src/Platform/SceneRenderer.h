#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

// Which renderer the window's scene is drawn with.
//
// Through a graphics processor the window keeps Qt Quick's default renderer (OpenGL). Where
// OpenGL is itself drawn by the processor (Mesa's llvmpipe or softpipe, as under Xvfb or in a
// virtual machine without 3D), every frame redraws the whole window in software; Qt Quick's
// own software renderer then does the same work for far less, repainting only what changed.
// Shapes that need shaders there (glows, soft shadows) are drawn from images blurred once.
//
// The environment variable ORVNE_RENDERER forces a path: "software", or "opengl" for Qt
// Quick's default whatever OpenGL is. Qt's own QT_QUICK_BACKEND, when set, is left to decide.
// Otherwise OpenGL is asked for its renderer's name once at start, in a child process, so
// that the processor-drawn OpenGL, which is large, is never loaded into the application
// when the software renderer is chosen.
namespace SceneRenderer {

enum class Path { OpenGL, Software };

struct Settings {
    QString renderer;       // ORVNE_RENDERER
    QString qtQuickBackend; // QT_QUICK_BACKEND
};
Settings settingsFromEnvironment();

// What OpenGL said when asked for its renderer's name.
struct ProbeAnswer {
    enum Outcome {
        Named,    // it named its renderer (`renderer`)
        NoOpenGL, // no OpenGL context could be made, or asking it ended the asker
        NoAnswer, // it had not answered in time
        NotAsked, // a setting decided
    };
    Outcome outcome = NotAsked;
    QString renderer;
};

// A GL_RENDERER string of an OpenGL drawn by the processor.
bool isProcessorRasteriser(const QString& glRenderer);

// Whether the settings leave the choice to the renderer's name.
bool needsProbe(const Settings& settings);

struct Choice {
    // The path to switch to; nothing leaves Qt Quick's own choice as it stands (its default
    // OpenGL, or what QT_QUICK_BACKEND names).
    std::optional<Path> path;
    // Why, for the start-up line.
    QString reason;
};
Choice choose(const Settings& settings, const ProbeAnswer& answer);

// Asks OpenGL for its renderer's name in a child process of its own, which makes its own
// application object and one offscreen context. Made before the application's
// QGuiApplication exists (the child is a fork of the process as it is then).
class Probe {
public:
    Probe(int& argc, char** argv, const Settings& settings = settingsFromEnvironment());
    ~Probe();
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // The answer, waiting at most `timeoutMs` for it; later calls give the same answer.
    ProbeAnswer answer(int timeoutMs);

private:
    void finish();

    pid_t m_child = -1;
    int m_pipe = -1;
    std::optional<ProbeAnswer> m_answer;
};

// How long the window waits for OpenGL to name its renderer before it keeps the default.
constexpr int probeTimeoutMs = 5000;

// Before the first window: takes the probe's answer, switches the renderer when the choice
// says so and writes one line about it. Returns the choice.
Choice applyAtStart(Probe& probe, const Settings& settings = settingsFromEnvironment());

} // namespace SceneRenderer
