/*
 * Builds and runs the drop-down month page. The constructor lays out a header of two month buttons
 * around a bold title, a row of weekday names and 42 checkable day buttons, each of which picks
 * the day held in its "day" property. open() stores the first and last days, clears the mark and
 * places the frame by the rectangle within the screen. mark() clamps a day to those bounds, then
 * either rechecks the buttons or redraws the whole page through showMonth(). The keys and the
 * month buttons all go through mark() or pick(), and pick() hides the page before it emits
 * picked().
 */
#include "DayPickerCalendar.h"

#include "LocaleCalendar.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

// Six rows of seven cells hold any month of up to 31 days, even one that starts after six leading
// days (6 + 31 = 37 ≤ 42).
constexpr int kWeeks = 6;
const char* const kDayProperty = "day";

} // namespace

DayPickerCalendar::DayPickerCalendar(const LocaleCalendar& calendar, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_calendar(calendar)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    // Lets the pop-up, a window of its own, take its font, palette and locale from the parent.
    setAttribute(Qt::WA_WindowPropagation);
    setFocusPolicy(Qt::StrongFocus);

    m_previous = new QToolButton(this);
    m_previous->setText(QStringLiteral("‹"));
    m_previous->setAutoRaise(true);
    // No button takes the focus, so every key reaches this frame's keyPressEvent().
    m_previous->setFocusPolicy(Qt::NoFocus);
    m_next = new QToolButton(this);
    m_next->setText(QStringLiteral("›"));
    m_next->setAutoRaise(true);
    m_next->setFocusPolicy(Qt::NoFocus);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    connect(m_previous, &QToolButton::clicked, this, [this] { turnMonth(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { turnMonth(1); });

    auto* header = new QHBoxLayout;
    header->addWidget(m_previous);
    header->addWidget(m_title, 1);
    header->addWidget(m_next);

    auto* grid = new QGridLayout;
    grid->setSpacing(1);
    const QStringList names = m_calendar.weekdayNames();
    for (int column = 0; column < 7; ++column) {
        // If the calendar gives fewer than seven names, the remaining header cells stay blank.
        auto* name = new QLabel(column < names.size() ? names[column] : QString(), this);
        name->setAlignment(Qt::AlignCenter);
        name->setEnabled(false);
        grid->addWidget(name, 0, column);
        m_weekdays.push_back(name);
    }
    for (int cell = 0; cell < kWeeks * 7; ++cell) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
        // The button's "day" property is set later by showMonth(), so a click reads whatever day
        // the page shows at that moment.
        connect(button, &QToolButton::clicked, this, [this, button] { pick(button->property(kDayProperty).toDate()); });
        grid->addWidget(button, 1 + cell / 7, cell % 7);
        m_days.push_back(button);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(header);
    layout->addLayout(grid);
}

void DayPickerCalendar::open(QDate day, QDate first, QDate last, const QRect& below)
{
    m_first = first;
    m_last = last;
    // With no mark, mark() cannot treat the day as being in the same month, so the page is always
    // redrawn with the new bounds.
    m_marked = QDate();
    mark(day);
    adjustSize();
    QPoint at = below.bottomLeft();
    if (const QScreen* screen = QGuiApplication::screenAt(below.center())) {
        const QRect room = screen->availableGeometry();
        // Flips the page above the rectangle when it would run past the screen's bottom.
        if (at.y() + height() > room.bottom())
            at.setY(below.top() - height());
        // Keeps the page on screen horizontally, e.g. room 0–1919, width 300, x 1800 becomes 1619;
        // the max() covers a page wider than the screen.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
        // A page flipped above a rectangle near the top of the screen is pushed back down to the
        // screen's top.
        at.setY(std::max(at.y(), room.top()));
    }
    move(at);
    show();
    setFocus(Qt::PopupFocusReason);
}

QString DayPickerCalendar::title() const
{
    return m_title->text();
}

void DayPickerCalendar::mark(QDate day)
{
    if (!day.isValid())
        return;
    // An invalid bound means no bound on that side.
    if (m_first.isValid())
        day = std::max(day, m_first);
    if (m_last.isValid())
        day = std::min(day, m_last);
    const bool sameMonth = m_marked.isValid() && m_calendar.dayOf(day).month == m_calendar.dayOf(m_marked).month &&
                           m_calendar.dayOf(day).year == m_calendar.dayOf(m_marked).year;
    m_marked = day;
    if (sameMonth) {
        // When the month has not changed, only the check marks change; labels, fonts and enabled
        // states stay as they are.
        for (QToolButton* button : m_days)
            button->setChecked(button->property(kDayProperty).toDate() == m_marked);
        return;
    }
    showMonth();
}

void DayPickerCalendar::showMonth()
{
    const LocaleCalendar::Day place = m_calendar.dayOf(m_marked);
    const QDate firstOfMonth = m_calendar.normalizing({place.era, place.year, place.month, 1});
    const QDate lastOfMonth = m_calendar.addingDays(firstOfMonth, m_calendar.daysInMonth(firstOfMonth) - 1);
    m_title->setText(m_calendar.monthTitle(m_marked));
    // The page starts on the locale's first day of the week on or before the month's first day.
    const int leading = (m_calendar.weekday(firstOfMonth) - m_calendar.firstDayOfWeek() + 7) % 7;
    const QDate pageStart = m_calendar.addingDays(firstOfMonth, -leading);
    for (int cell = 0; cell < static_cast<int>(m_days.size()); ++cell) {
        QToolButton* button = m_days[static_cast<size_t>(cell)];
        const QDate day = m_calendar.addingDays(pageStart, cell);
        const bool inMonth = day >= firstOfMonth && day <= lastOfMonth;
        button->setProperty(kDayProperty, day);
        button->setText(m_calendar.dayNumber(day));
        button->setChecked(day == m_marked);
        // Days outside the bounds cannot be clicked; pick() checks the bounds again for picks made
        // with the keyboard.
        button->setEnabled((!m_first.isValid() || day >= m_first) && (!m_last.isValid() || day <= m_last));
        // Days of the months beside it are offered too, fainter.
        QFont font = button->font();
        font.setItalic(!inMonth);
        button->setFont(font);
        button->setForegroundRole(inMonth ? QPalette::ButtonText : QPalette::PlaceholderText);
    }
    // Each month button is disabled once its side's bound lies within the month shown.
    m_previous->setEnabled(!m_first.isValid() || firstOfMonth > m_first);
    m_next->setEnabled(!m_last.isValid() || lastOfMonth < m_last);
}

void DayPickerCalendar::turnMonth(int months)
{
    // mark() clamps the result, so turning past a bound lands on the bound day itself.
    mark(m_calendar.addingMonths(m_marked, months));
}

void DayPickerCalendar::pick(QDate day)
{
    // An invalid or out-of-bounds day is ignored, and the page stays open.
    if (!day.isValid() || (m_first.isValid() && day < m_first) || (m_last.isValid() && day > m_last))
        return;
    // The page hides before the signal goes out, so whatever receives picked() sees it already
    // closed.
    hide();
    emit picked(day);
}

void DayPickerCalendar::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        // Under a right-to-left layout, Left moves one day forward.
        mark(m_calendar.addingDays(m_marked, layoutDirection() == Qt::RightToLeft ? 1 : -1));
        return;
    case Qt::Key_Right:
        mark(m_calendar.addingDays(m_marked, layoutDirection() == Qt::RightToLeft ? -1 : 1));
        return;
    case Qt::Key_Up:
        mark(m_calendar.addingDays(m_marked, -7));
        return;
    case Qt::Key_Down:
        mark(m_calendar.addingDays(m_marked, 7));
        return;
    case Qt::Key_PageUp:
        turnMonth(-1);
        return;
    case Qt::Key_PageDown:
        turnMonth(1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        pick(m_marked);
        return;
    case Qt::Key_Escape:
        hide();
        return;
    default:
        // Any other key goes to QFrame's own handling.
        QFrame::keyPressEvent(event);
    }
}

} // namespace quorvel
