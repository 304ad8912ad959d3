// The browser extension's native-messaging host: answers framed JSON messages on standard
// input, one framed reply each on standard output, until the browser closes the input.
// Browsers either start the host for one message or keep it running for a whole port.

#include "NativeMessaging.h"
#include "SafariWebExtensionHandler.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Standard output is the protocol channel. Keep it for the replies alone and point fd 1 at
// standard error, so a stray diagnostic from any library can never corrupt a frame.
int takeProtocolOutput() {
    const int protocol = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (protocol < 0)
        return STDOUT_FILENO;
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devNull >= 0) {
            ::dup2(devNull, STDOUT_FILENO);
            ::close(devNull);
        }
    }
    return protocol;
}

} // namespace

int main(int argc, char** argv) {
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    // A browser that goes away closes the pipe; a failed write ends the host, not SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    ::openlog("ORVNEExtension", LOG_PID, LOG_USER);

    const int output = takeProtocolOutput();
    SafariWebExtensionHandler handler;
    int status = 0;
    for (bool running = true; running;) {
        NativeMessaging::ReadResult frame = NativeMessaging::readFrame(STDIN_FILENO);
        switch (frame.status) {
        case NativeMessaging::ReadStatus::Frame: {
            // Browsers pass no profile identifier to a native host.
            const QJsonObject reply =
                handler.beginRequest(NativeMessaging::parseMessage(frame.body), std::nullopt);
            if (!NativeMessaging::writeFrame(output, NativeMessaging::encodeReply(reply)))
                running = false;
            break;
        }
        case NativeMessaging::ReadStatus::EndOfInput:
        case NativeMessaging::ReadStatus::Truncated:
            running = false;
            break;
        case NativeMessaging::ReadStatus::TooLong:
            std::fprintf(stderr,
                         "ORVNEExtension: refusing a message of %u bytes (at most %u are "
                         "accepted)\n",
                         frame.length, NativeMessaging::maxIncomingLength);
            status = 1;
            running = false;
            break;
        case NativeMessaging::ReadStatus::Failed:
            std::fprintf(stderr, "ORVNEExtension: cannot read standard input: %s\n",
                         std::strerror(frame.error));
            status = 1;
            running = false;
            break;
        }
    }
    ::closelog();
    return status;
}
