#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Diagnostics: every call writes one whole line to standard output and flushes it,
// so lines from several threads never interleave inside a line.
namespace Log {

void line(const QString& text);

// Observer for the lines that are written; used by tests to read the diagnostics.
using Sink = std::function<void(const QString&)>;
int addSink(Sink sink);
void removeSink(int id);

} // namespace Log

// Collects every diagnostics line written while it exists.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& exactLine) const;
    int count(const QString& exactLine) const;
    QStringList linesStartingWith(const QString& prefix) const;
    void clear();

private:
    struct State;
    State* m_state;
    int m_sinkId;
};
