#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class SessionViewModel;
Q_MOC_INCLUDE("ViewModels/SessionViewModel.h")

// Choosing a session length: four presets (15, 25, 45, 60 minutes) or a custom whole number
// of minutes from 5 to 180, with the custom field's validation messages. The duration sheet
// and the inline picker both use it; they differ in when the choice becomes the stored
// default duration:
// - Sheet: only "Continue" hands the duration to the engine (updateSessionDuration), and
//   when the engine accepts it plays the level-change cue and emits accepted().
// - Inline: every preset tap and every accepted "Set" stores it at once through
//   updatePreferences(); "Set" also plays the cue.
// The chosen duration is in seconds (minutes x 60). By default the choice keeps it itself;
// bindTo() makes it read and write a value that its presenter owns.
class DurationChoice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionViewModel* sessionViewModel READ sessionViewModel WRITE setSessionViewModel
                   NOTIFY sessionViewModelChanged)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(double selectedDuration READ selectedDuration WRITE setSelectedDuration NOTIFY
                   selectedDurationChanged)
    Q_PROPERTY(
        QString selectedDurationText READ selectedDurationText NOTIFY selectedDurationChanged)
    // The preset whose minutes the duration has (0 when none).
    Q_PROPERTY(int selectedPreset READ selectedPreset NOTIFY selectedDurationChanged)
    Q_PROPERTY(QList<int> presetDurations READ presetDurations CONSTANT)
    Q_PROPERTY(bool showCustomInput READ showCustomInput NOTIFY showCustomInputChanged)
    // The custom field's text; writing it is an edit, which is validated.
    Q_PROPERTY(QString customDuration READ customDuration WRITE setCustomDuration NOTIFY
                   customDurationChanged)
    // The message under the custom field; empty when there is none. "Set" is disabled
    // while there is one.
    Q_PROPERTY(QString customInputError READ customInputError NOTIFY customInputErrorChanged)

public:
    enum class Mode { Sheet, Inline };
    Q_ENUM(Mode)

    static constexpr int minimumMinutes = 5;
    static constexpr int maximumMinutes = 180;

    explicit DurationChoice(QObject* parent = nullptr);

    SessionViewModel* sessionViewModel() const { return m_engine; }
    void setSessionViewModel(SessionViewModel* engine);
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);

    double selectedDuration() const;
    void setSelectedDuration(double seconds);
    // Reads and writes the duration through the presenter's own value. The presenter
    // calls notifySelectedDurationChanged() after each change of it.
    void bindTo(std::function<double()> read, std::function<void(double)> write);
    void notifySelectedDurationChanged();

    QString selectedDurationText() const { return formatDuration(selectedDuration()); }
    int selectedPreset() const;
    QList<int> presetDurations() const { return {15, 25, 45, 60}; }
    bool showCustomInput() const { return m_showCustomInput; }
    QString customDuration() const { return m_customDuration; }
    void setCustomDuration(const QString& text);
    QString customInputError() const { return m_customInputError; }

    // A new presentation: custom row hidden, field empty, no message.
    Q_INVOKABLE void reset();
    // Coming on screen: a duration that is not a preset opens the custom row with its
    // whole minutes, unvalidated.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void tapPreset(int minutes);
    // The "Custom Duration" button: shows or hides the custom row.
    Q_INVOKABLE void toggleCustomInput();
    // "Set": takes the custom minutes when they are a whole number from 5 to 180.
    Q_INVOKABLE void pressSet();
    // "Continue" (sheet): asks the engine to accept the duration; true when it did.
    Q_INVOKABLE bool pressContinue();

    // The whole text as a base-10 integer: an optional "+" or "-", then ASCII digits only,
    // within the 64-bit range; nothing otherwise.
    static std::optional<qint64> parseInteger(const QString& text);
    // The message validation gives for an edited text; empty when there is none.
    static QString validationMessage(const QString& text);
    // "25 minutes", "1 hour 0 minutes", "2 hours 30 minutes"; seconds below a minute are
    // dropped. A value that is not finite or has no 64-bit whole number reads "0 minutes".
    static QString formatDuration(double seconds);
    // The whole minutes of a duration, or nothing when it is not finite or out of range.
    static std::optional<qint64> wholeMinutes(double seconds);

Q_SIGNALS:
    void sessionViewModelChanged();
    void modeChanged();
    void selectedDurationChanged();
    void showCustomInputChanged();
    void customDurationChanged();
    void customInputErrorChanged();
    // The engine accepted the duration on "Continue".
    void accepted();

private:
    void setShowCustomInput(bool show);
    void setCustomInputError(const QString& message);
    void storeDefaultDuration();

    SessionViewModel* m_engine = nullptr;
    Mode m_mode = Mode::Sheet;
    double m_ownDuration = 1500.0;
    std::function<double()> m_read;
    std::function<void(double)> m_write;
    bool m_showCustomInput = false;
    QString m_customDuration;
    QString m_customInputError;
};
