#pragma once

#include <QDate>
#include <QDateEdit>

#include <optional>

class QFocusEvent;
class QKeyEvent;
class QMouseEvent;

namespace quorvel {

// The field in which the user picks a day: the locale's short form with the whole year ("12/14/2026"), a
// calendar pop-up, and days within the recordable years (1000 to 9999) unless narrower bounds are set.
//
// A day typed from the start of the text (over the selected text, or after the field takes the focus) is
// read as a whole: its numbers in the order of the form, separated by any characters ("1/5/2026",
// "1.5.2026", "01 05 2026"), so that "1/5/2026" typed over "12/14/2026" gives 5 January. It becomes the
// day, and dateChanged() comes, once its last number is complete (the fourth digit of the year), or when
// the user presses Return or leaves the field, numbers not typed keeping those of the day shown ("2/9"
// keeps the year); a text that names no day within the bounds then gives way to the day shown before, and
// Escape gives it up. The arrow keys, the wheel and the pop-up change the day
// at once, as does editing one number in the middle of the text.
class DayPicker : public QDateEdit {
    Q_OBJECT
public:
    explicit DayPicker(QWidget* parent = nullptr);

    // The first and last days of the recordable years.
    static QDate earliestDay();
    static QDate latestDay();
    // How pickers show a day: the locale's short form with the whole year.
    static QString dayDisplayFormat();

    // Lift a bound back to the recordable years.
    void clearMinimumDay() { setMinimumDate(earliestDay()); }
    void clearMaximumDay() { setMaximumDate(latestDay()); }

    void stepBy(int steps) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The day the typed text names within the bounds; with `whole`, only once its last number is complete.
    std::optional<QDate> typedDay(bool whole) const;
    // Takes the typed day when there is one, else shows the day as it was; ends the typing.
    void finishTyping(bool keep = true);
    // Shows the text without the spin box taking it for an edit of its own.
    void showText(const QString& text);

    bool m_typing = false;
    QString m_typed;
};

} // namespace quorvel
