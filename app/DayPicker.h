#pragma once

#include <QDate>
#include <QDateEdit>

#include <memory>
#include <optional>

class QContextMenuEvent;
class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QValidator;

namespace quorvel {

class DayPickerCalendar;
class TypedDay;

// The field in which the user picks a day, in the calendar and digits the locale's tables, exports and imports use
// (TypedDay): the locale's short form with the whole year ("12/14/2026", "14/12/2569" under th_TH, "۱۴۰۵/۹/۲۳"
// under fa_IR), a pop-up page of a month of that calendar (DayPickerCalendar), and days within the recordable years
// (1000 to 9999) unless narrower bounds are set. Its day is a plain day (QDate); Qt's own calendar neither writes nor
// reads its text.
//
// Text typed into the field is an entry of its own: the field shows exactly what was typed and reads it as a
// day (TypedDay: its numbers in the order of the form, the year optional, a year read in the calendar it is near in,
// a two-digit year read as the short style reads it) when the user presses Return or Tab, or leaves the field; typing
// from the start of the text (over the selected text, or after the field takes the focus) starts the text afresh. A
// day it names within the bounds becomes the field's day, with one dateChanged(). Any other text is refused: the field
// keeps its day and the typed text, an alert on its window says why, and holdsRefusedEntry() is true until the text is
// edited, taken or given up (Escape). Return, Tab and the arrow keys do nothing else while the text is refused, so
// that an editor's default button is not pressed on a day that was not taken. Leaving the field for another window,
// or for its pop-up, keeps the entry as it is. The arrow keys and the wheel step the day, or the month or year the
// cursor stands in, in the locale's calendar; a day picked from the pop-up is taken at once.
class DayPicker : public QDateEdit {
    Q_OBJECT
public:
    explicit DayPicker(QWidget* parent = nullptr);
    ~DayPicker() override;

    // The first and last days of the recordable years.
    static QDate earliestDay();
    static QDate latestDay();

    // Lift a bound back to the recordable years.
    void clearMinimumDay() { setMinimumDate(earliestDay()); }
    void clearMaximumDay() { setMaximumDate(latestDay()); }
    // Bounds the days from below, at a day of the recordable years (the nearest one for a day beyond them).
    void setMinimumDay(const QDate& day);

    // Shows the day of a date recorded elsewhere, which may lie outside the days the field offers: in another
    // time zone a recordable date can fall in the year before the first or after the last of the recordable
    // years (RecordableYears). Such a day is shown as it is while the field holds the nearest day it offers;
    // a day the user then picks or types replaces it, with a dateChanged() even when it is the day held.
    void showDay(const QDate& day);

    // Whether the field holds typed text it has not taken: a day being typed, or one it refused.
    bool hasTypedEntry() const { return m_typing; }
    // Whether the field refused the text it shows (its day is still the one it had before).
    bool holdsRefusedEntry() const { return m_typing && m_refused; }
    // Reads the typed text as Return does: true when there is none or its day was taken; false when it was
    // refused, after the alert that says why.
    bool commitTypedEntry();
    // Gives the typed text up as Escape does: the field shows its day again.
    void discardTypedEntry();

    // Drops the calendar page down, showing the month of the field's day (a typed text is read first).
    void showCalendar();

    void stepBy(int steps) override;
    QValidator::State validate(QString& text, int& position) const override;
    void fixup(QString& text) const override;

signals:
    // hasTypedEntry() or holdsRefusedEntry() changed.
    void typedEntryChanged();
    // A typed text was refused; the message says why (the alert shows it).
    void entryRefused(const QString& message);

protected:
    QString textFromDateTime(const QDateTime& dateTime) const override;
    QDateTime dateTimeFromText(const QString& text) const override;
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Starts an entry over the text shown, afresh when `fromStart`.
    void beginTyping(bool fromStart);
    // Ends the entry; the spin box takes its text back (and shows the day).
    void endTyping();
    // Reads the entry; a refusal is shown at once, or once no mouse button is held (a click that moved the
    // focus ends first), and only when the text was not refused already unless `again`.
    bool commit(bool alertAtOnce, bool again);
    void presentRefusal(const QString& message, bool atOnce);
    // The typed text edited: a refused text becomes an entry again.
    void typedTextEdited();
    // Where the cursor and the selection of the text are.
    struct TextState {
        int cursor = 0;
        int selectionStart = -1;
        int selectionLength = 0;
    };
    TextState textState() const;
    // Puts the typed text back, with its cursor and selection, after the spin box wrote its day over it (as it
    // does when the focus moves).
    void showTypedText(const TextState& state);
    void markRefused(bool refused);
    // Takes a day picked or typed as the field's day, announced even when it is the day held where the field showed
    // one beyond its days.
    void takeDay(QDate day);
    bool onDropDownArrow(const QPoint& position) const;

    bool m_typing = false;
    bool m_refused = false;
    QString m_typed;
    TextState m_textStateWhenLeft;
    const QValidator* m_spinBoxValidator = nullptr; // the spin box's, set aside while an entry is typed
    bool m_editorSignalsBlocked = false;
    std::optional<QDate> m_dayBeyond;
    bool m_showingDay = false;
    std::unique_ptr<TypedDay> m_days; // the locale's when the field was made
    DayPickerCalendar* m_calendarPage = nullptr;
};

} // namespace quorvel
