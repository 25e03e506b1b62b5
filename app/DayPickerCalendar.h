#pragma once

#include <QDate>
#include <QFrame>

#include <vector>

class QLabel;
class QToolButton;

namespace quorvel {

class LocaleCalendar;

// The calendar a day picker drops down: a month of the locale's calendar (LocaleCalendar) as a page of six weeks
// from the locale's first day of the week, titled with the month and year in the locale's words and digits. The
// day marked is the picker's, or the one the keyboard moved to; days outside the picker's first and last days cannot
// be picked. A click on a day, or Return, Enter or Space on the marked one, picks it (picked()) and closes the page;
// the arrows move the mark a day or a week, Page Up and Page Down and the buttons beside the title a month; Escape
// closes the page. Main thread only.
class DayPickerCalendar : public QFrame {
    Q_OBJECT
public:
    // A pop-up window of the parent's, working in the calendar given, which outlives it.
    DayPickerCalendar(const LocaleCalendar& calendar, QWidget* parent);

    // Shows the month of the day with the day marked, below the rectangle (global coordinates) or above it where the
    // screen has no room below.
    void open(QDate day, QDate first, QDate last, const QRect& below);

    // The month shown (its title), and the day marked.
    QString title() const;
    QDate marked() const { return m_marked; }

signals:
    void picked(QDate day);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Marks the day, turning to its month (within the first and last days).
    void mark(QDate day);
    void showMonth();
    void turnMonth(int months);
    void pick(QDate day);

    const LocaleCalendar& m_calendar;
    QDate m_first;
    QDate m_last;
    QDate m_marked;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QLabel* m_title = nullptr;
    std::vector<QLabel*> m_weekdays;
    std::vector<QToolButton*> m_days; // 42, week by week; each holds its day in the property "day"
};

} // namespace quorvel
