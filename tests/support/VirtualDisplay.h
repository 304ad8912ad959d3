#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// An X server of the test's own (Xvfb, 1280 by 800 at 24 bits), started with this object
// and stopped with it; it also ends when the test process dies. It can be made before the
// application object exists, so a suite can open its own window on it.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":<number>", or empty when Xvfb did not start.
    QString name() const { return m_name; }
    // Before the application object exists: this process's windows open here, through X11, and
    // the accessibility bridge serves the bus whatever the desktop's settings say. False (and a
    // message) when Xvfb did not start.
    bool takeThisProcessWindows() const;

private:
    // Starts Xvfb on `display` (":<number>"); sets the name once it listens.
    void start(const QByteArray& display);
    static void stop(pid_t server);

    pid_t m_server = -1;
    QString m_name;
};
