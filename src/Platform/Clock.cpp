/*
 * Supplies the real wall clock in UTC, through one shared instance.
 */
#include "Platform/Clock.h"

QDateTime Clock::now() const { return QDateTime::currentDateTimeUtc(); }

Clock& Clock::system() {
    static Clock clock;
    return clock;
}
