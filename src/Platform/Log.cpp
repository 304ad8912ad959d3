/*
 * Writes diagnostics lines to standard output and hands each one to the registered sinks, all
 * under one process-wide mutex. LogCapture registers a sink that copies lines into its own
 * mutex-guarded list for tests to query.
 */
#include "Platform/Log.h"

#include <QMutex>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// Function-local statics, so the mutex and the sink table exist on first use.
QMutex& logMutex() {
    static QMutex mutex;
    return mutex;
}

std::map<int, Log::Sink>& sinks() {
    static std::map<int, Log::Sink> all;
    return all;
}

int& nextSinkId() {
    static int id = 0;
    return id;
}

} // namespace

namespace Log {

void line(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    QMutexLocker lock(&logMutex());
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    // Sinks run while logMutex is held, and QMutex is not recursive, so a sink must not call
    // line(), addSink() or removeSink().
    for (const auto& [id, sink] : sinks())
        sink(text);
}

int addSink(Sink sink) {
    QMutexLocker lock(&logMutex());
    // Ids start at 1 and are never handed out twice, so removing an old id cannot drop a newer
    // sink.
    const int id = ++nextSinkId();
    sinks().emplace(id, std::move(sink));
    return id;
}

void removeSink(int id) {
    QMutexLocker lock(&logMutex());
    sinks().erase(id);
}

} // namespace Log

struct LogCapture::State {
    mutable QMutex mutex;
    QStringList lines;
};

LogCapture::LogCapture() : m_state(new State) {
    State* state = m_state;
    m_sinkId = Log::addSink([state](const QString& text) {
        QMutexLocker lock(&state->mutex);
        state->lines.append(text);
    });
}

LogCapture::~LogCapture() {
    // The sink goes before the state: removeSink waits for logMutex, so no line() is still
    // appending when the state is freed.
    Log::removeSink(m_sinkId);
    delete m_state;
}

QStringList LogCapture::lines() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->lines;
}

bool LogCapture::contains(const QString& exactLine) const { return count(exactLine) > 0; }

int LogCapture::count(const QString& exactLine) const {
    QMutexLocker lock(&m_state->mutex);
    return static_cast<int>(m_state->lines.count(exactLine));
}

QStringList LogCapture::linesStartingWith(const QString& prefix) const {
    QMutexLocker lock(&m_state->mutex);
    QStringList result;
    for (const QString& text : m_state->lines)
        if (text.startsWith(prefix))
            result.append(text);
    return result;
}

void LogCapture::clear() {
    QMutexLocker lock(&m_state->mutex);
    m_state->lines.clear();
}
