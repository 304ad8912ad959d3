/*
 * Turns taps and edits from the duration sheet and the inline picker into a duration in seconds.
 * The duration is held in m_ownDuration or, after bindTo(), in the presenter's value through the
 * read and write functions. Presets and an accepted Set write it through setSelectedDuration.
 * Inline mode then stores it as the default through the engine's preferences, while Sheet mode
 * hands it to the engine only in pressContinue(). Custom text must be a whole base-10 integer from
 * 5 to 180.
 */
#include "Views/Timer/DurationChoice.h"

#include "Platform/Haptics.h"
#include "ViewModels/SessionViewModel.h"

#include <charconv>
#include <cmath>

namespace {

// 2^63: the first double that no 64-bit signed integer holds.
constexpr double int64Limit = 9223372036854775808.0;

// The double truncated toward zero, when it is finite and fits 64 bits.
std::optional<qint64> truncated(double value) {
    // NaN and the infinities have no integer value, and rejecting them first keeps the cast below
    // defined.
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::trunc(value);
    // -2^63 is the smallest qint64 and allowed, while 2^63 is one past the largest, so the upper
    // bound is exclusive; 1e19, for example, is rejected.
    if (!(whole >= -int64Limit && whole < int64Limit))
        return std::nullopt;
    return static_cast<qint64>(whole);
}

// "1 hour", "2 hours"; "1 minute", "0 minutes".
QString hoursText(qint64 count) {
    return count == 1 ? DurationChoice::tr("1 hour") : DurationChoice::tr("%1 hours").arg(count);
}

QString minutesText(qint64 count) {
    return count == 1 ? DurationChoice::tr("1 minute")
                      : DurationChoice::tr("%1 minutes").arg(count);
}

} // namespace

DurationChoice::DurationChoice(QObject* parent) : QObject(parent) {}

void DurationChoice::setSessionViewModel(SessionViewModel* engine) {
    m_engine = engine;
    Q_EMIT sessionViewModelChanged();
}

void DurationChoice::setMode(Mode mode) {
    m_mode = mode;
    Q_EMIT modeChanged();
}

double DurationChoice::selectedDuration() const {
    // A bound presenter's value takes the place of the own one, which starts at 1500 s (25
    // minutes).
    return m_read ? m_read() : m_ownDuration;
}

void DurationChoice::setSelectedDuration(double seconds) {
    if (m_write) {
        m_write(seconds); // the presenter notifies
        return;
    }
    m_ownDuration = seconds;
    Q_EMIT selectedDurationChanged();
}

void DurationChoice::bindTo(std::function<double()> read, std::function<void(double)> write) {
    m_read = std::move(read);
    m_write = std::move(write);
    // The value now read may differ from the one read before binding.
    Q_EMIT selectedDurationChanged();
}

void DurationChoice::notifySelectedDurationChanged() {
    Q_EMIT selectedDurationChanged();
}

int DurationChoice::selectedPreset() const {
    // Example: 1500 s and 1530 s both give 25, a preset, so 25; 600 s gives 10, which is not a
    // preset, so 0.
    const auto minutes = wholeMinutes(selectedDuration());
    if (minutes && presetDurations().contains(*minutes))
        return int(*minutes);
    return 0;
}

void DurationChoice::setShowCustomInput(bool show) {
    m_showCustomInput = show;
    Q_EMIT showCustomInputChanged();
}

void DurationChoice::setCustomInputError(const QString& message) {
    m_customInputError = message;
    Q_EMIT customInputErrorChanged();
}

void DurationChoice::setCustomDuration(const QString& text) {
    m_customDuration = text;
    Q_EMIT customDurationChanged();
    // Validation runs only while the custom row shows; an edit to a hidden field leaves the
    // message as it is.
    if (m_showCustomInput)
        setCustomInputError(validationMessage(text));
}

void DurationChoice::reset() {
    setShowCustomInput(false);
    m_customDuration.clear();
    Q_EMIT customDurationChanged();
    setCustomInputError(QString());
}

void DurationChoice::appear() {
    const auto minutes = wholeMinutes(selectedDuration());
    // Example: 5400 s fills the field with "90" and opens the row without setting any message.
    if (!minutes || presetDurations().contains(*minutes))
        return;
    m_customDuration = QString::number(*minutes);
    Q_EMIT customDurationChanged();
    setShowCustomInput(true);
}

void DurationChoice::tapPreset(int minutes) {
    // Presets come in minutes: 25 becomes 1500 seconds.
    setSelectedDuration(minutes * 60.0);
    setCustomInputError(QString());
    setShowCustomInput(false);
    if (m_mode == Mode::Inline)
        storeDefaultDuration();
}

void DurationChoice::toggleCustomInput() {
    setShowCustomInput(!m_showCustomInput);
    // Closing the row clears the message; opening it keeps whatever message was there.
    if (!m_showCustomInput)
        setCustomInputError(QString());
}

void DurationChoice::pressSet() {
    if (!m_customInputError.isEmpty())
        return; // "Set" is disabled while a message shows
    const auto minutes = parseInteger(m_customDuration);
    // An empty field parses to nothing and gets this message here, though validationMessage gives
    // none for empty text.
    if (!minutes || *minutes < minimumMinutes || *minutes > maximumMinutes) {
        setCustomInputError(tr("Please enter a number between 5 and 180"));
        return;
    }
    setSelectedDuration(double(*minutes) * 60.0);
    setCustomInputError(QString());
    if (m_mode == Mode::Inline) {
        storeDefaultDuration();
        Haptics::perform(Haptics::Pattern::LevelChange);
    }
}

bool DurationChoice::pressContinue() {
    // Without an engine, or when the engine refuses, no cue plays and accepted() is not emitted.
    if (!m_engine || !m_engine->updateSessionDuration(selectedDuration()))
        return false;
    Haptics::perform(Haptics::Pattern::LevelChange);
    Q_EMIT accepted();
    return true;
}

void DurationChoice::storeDefaultDuration() {
    if (!m_engine)
        return;
    // Changes only defaultDuration in a copy of the engine's preferences and hands the whole set
    // back.
    UserPreferences preferences = m_engine->userPreferences();
    preferences.defaultDuration = selectedDuration();
    m_engine->updatePreferences(preferences);
}

std::optional<qint64> DurationChoice::parseInteger(const QString& text) {
    QByteArray ascii;
    ascii.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool sign = u == u'+' || u == u'-';
        // A sign is allowed only as the first character; any other character, a non-ASCII digit
        // included, rejects the whole text.
        if (!((u >= u'0' && u <= u'9') || (sign && ascii.isEmpty())))
            return std::nullopt;
        ascii.append(char(u));
    }
    // std::from_chars takes a leading "-" but not a "+".
    const char* first = ascii.constData();
    const char* last = first + ascii.size();
    if (first != last && *first == '+')
        ++first;
    // "" and "+" leave nothing to parse.
    if (first == last || *first == '+')
        return std::nullopt;
    // A lone "-" has no digits.
    if (*first == '-' && first + 1 == last)
        return std::nullopt;
    qint64 value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    // from_chars reports out of range beyond 64 bits, for example "9223372036854775808", and the
    // end check requires every character to be used.
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

QString DurationChoice::validationMessage(const QString& text) {
    // Empty text gives no message, so clearing the field hides it.
    if (text.isEmpty())
        return {};
    const auto value = parseInteger(text);
    if (!value)
        return tr("Please enter a valid number");
    if (*value < minimumMinutes)
        return tr("Duration must be at least 5 minutes");
    // Example: 4 gives the minimum message, 5 through 180 give none, 181 gives the maximum
    // message, and "5.5" gives the number message.
    if (*value <= maximumMinutes)
        return {};
    return tr("Duration must be at most 180 minutes");
}

QString DurationChoice::formatDuration(double seconds) {
    // A value that truncated() rejects counts as 0 seconds. Example: 5430.9 s becomes 5430, so 1
    // hour and (5430 % 3600) / 60 = 30 minutes.
    const qint64 whole = truncated(seconds).value_or(0);
    const qint64 hours = whole / 3600;
    const qint64 minutes = (whole % 3600) / 60;
    // 3600 s reads "1 hour 0 minutes"; below an hour only minutes show.
    if (hours > 0)
        return tr("%1 %2", "hours, then minutes").arg(hoursText(hours), minutesText(minutes));
    return minutesText(minutes);
}

std::optional<qint64> DurationChoice::wholeMinutes(double seconds) {
    // Divides before truncating, so 89 s gives 1 and 59 s gives 0.
    return truncated(seconds / 60.0);
}
