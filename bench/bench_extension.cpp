// The browser extension's native-messaging host: messages answered per second over one
// connection, and the time from launching the host to its first reply. The host runs as a
// real child process on pipes, reading a store the application has published a running
// session into.

#include "Models/SharedSessionKeys.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string frame(const std::string& body) {
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string bytes(sizeof length, '\0');
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes + body;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads one reply frame; its body size, or -1.
long readReply(int fd, std::string& body) {
    std::uint32_t length = 0;
    if (!readAll(fd, reinterpret_cast<char*>(&length), sizeof length))
        return -1;
    body.resize(length);
    if (!readAll(fd, body.data(), length))
        return -1;
    return static_cast<long>(length);
}

class HostProcess {
public:
    bool launch() {
        int toHost[2];
        int fromHost[2];
        if (::pipe2(toHost, O_CLOEXEC) != 0 || ::pipe2(fromHost, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toHost[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromHost[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(ORVNE_EXTENSION_HOST), nullptr};
        const int status =
            posix_spawn(&m_pid, ORVNE_EXTENSION_HOST, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toHost[0]);
        ::close(fromHost[1]);
        m_input = toHost[1];
        m_output = fromHost[0];
        return status == 0;
    }

    // Closes the host's input and waits for it to end.
    void finish() {
        if (m_input >= 0)
            ::close(m_input);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        if (m_output >= 0)
            ::close(m_output);
        m_input = m_output = -1;
        m_pid = -1;
    }

    ~HostProcess() { finish(); }

    int input() const { return m_input; }
    int output() const { return m_output; }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
};

void roundTrips(benchmark::State& state, const std::string& message) {
    HostProcess host;
    if (!host.launch()) {
        state.SkipWithError("cannot launch the host");
        return;
    }
    const std::string request = frame(message);
    std::string reply;
    for (auto _ : state) {
        if (!writeAll(host.input(), request) || readReply(host.output(), reply) <= 0) {
            state.SkipWithError("the host did not answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
}

// getGoals round trips on one running host: each reads the six shared keys from the store.
void BM_GetGoalsRoundTrip(benchmark::State& state) {
    roundTrips(state, R"({"action":"getGoals"})");
}
BENCHMARK(BM_GetGoalsRoundTrip)->UseRealTime();

// Echo round trips on one running host: the framing and JSON alone, no store read.
void BM_EchoRoundTrip(benchmark::State& state) {
    roundTrips(state, R"({"action":"ping","tabId":7})");
}
BENCHMARK(BM_EchoRoundTrip)->UseRealTime();

// From launching the host to having its first (getGoals) reply in hand.
void BM_LaunchToFirstReply(benchmark::State& state) {
    const std::string request = frame(R"({"action":"getGoals"})");
    std::string reply;
    for (auto _ : state) {
        HostProcess host;
        const auto start = std::chrono::steady_clock::now();
        if (!host.launch() || !writeAll(host.input(), request) ||
            readReply(host.output(), reply) <= 0) {
            state.SkipWithError("the host did not answer");
            break;
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        host.finish();
    }
}
BENCHMARK(BM_LaunchToFirstReply)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // A private store holding a running session, as the application publishes it.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    Defaults::resetStandard();
    SharedSessionKeys::Snapshot snapshot;
    snapshot.goals = QStringLiteral("Write report, Review PR");
    snapshot.sessionId = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    snapshot.timeRemaining = 1400.5;
    snapshot.duration = 1500.0;
    snapshot.progress = 0.9336666666666666;
    if (!SharedSessionKeys::publishActive(Defaults::standard(), snapshot, Clock::system().now()))
        return 1;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Defaults::resetStandard();
    return 0;
}
