#include "DayPicker.h"

#include "RecordableYears.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>

#include <vector>

namespace quorvel {

DayPicker::DayPicker(QWidget* parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(dayDisplayFormat());
    setDateRange(earliestDay(), latestDay());
    // Editing one number in the middle of the text takes the day when the typing moves on or leaves, not at
    // each key; a day typed from the start is read whole (keyPressEvent).
    setKeyboardTracking(false);
}

QDate DayPicker::earliestDay()
{
    return QDate(static_cast<int>(RecordableYears::first), 1, 1);
}

QDate DayPicker::latestDay()
{
    return QDate(static_cast<int>(RecordableYears::last), 12, 31);
}

QString DayPicker::dayDisplayFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return format;
}

void DayPicker::stepBy(int steps)
{
    if (m_typing)
        finishTyping();
    QDateEdit::stepBy(steps);
}

void DayPicker::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    const bool typesText = !typed.isEmpty() && typed.front().isPrint() &&
                           !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    if (m_typing) {
        if (typesText || event->key() == Qt::Key_Backspace) {
            if (typesText)
                m_typed += typed;
            else
                m_typed.chop(1);
            showText(m_typed);
            if (typedDay(true))
                finishTyping();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            finishTyping(false);
            return;
        }
        finishTyping();
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Qt's date field announces its day again on Return even when nothing changed; the spin box's own
        // handling announces only a change.
        QAbstractSpinBox::keyPressEvent(event);
        return;
    }
    if (!typesText) {
        QDateEdit::keyPressEvent(event);
        return;
    }

    // A number typed at the start of the text (over a selection, as after Ctrl+A or when the field takes the
    // focus) begins a whole day, read when it is complete; Qt would read it section by section, take a day
    // at each separator and skip a section after a number that fills its own.
    const QLineEdit* editor = lineEdit();
    const bool fromStart = editor->hasSelectedText() ? editor->selectionStart() == 0 : editor->cursorPosition() == 0;
    const bool numeric = !displayFormat().contains(QStringLiteral("MMM")) && sectionCount() == 3;
    if (typed.front().isDigit() && fromStart && numeric) {
        m_typing = true;
        m_typed = typed;
        showText(m_typed);
        return;
    }
    QDateEdit::keyPressEvent(event);
}

void DayPicker::focusOutEvent(QFocusEvent* event)
{
    if (m_typing)
        finishTyping();
    QDateEdit::focusOutEvent(event);
}

bool DayPicker::focusNextPrevChild(bool next)
{
    if (!m_typing)
        return QDateEdit::focusNextPrevChild(next);
    // Tab after a typed day leaves the field, rather than going through its numbers.
    finishTyping();
    return QWidget::focusNextPrevChild(next);
}

void DayPicker::mousePressEvent(QMouseEvent* event)
{
    if (m_typing)
        finishTyping();
    QDateEdit::mousePressEvent(event);
}

std::optional<QDate> DayPicker::typedDay(bool whole) const
{
    // The typed numbers, in any script's digits, whatever separates them.
    std::vector<QString> numbers;
    bool inNumber = false;
    for (const QChar c : m_typed) {
        if (!c.isDigit()) {
            inNumber = false;
            continue;
        }
        if (!inNumber)
            numbers.emplace_back();
        numbers.back().append(QChar(u'0' + c.digitValue()));
        inNumber = true;
    }
    if (numbers.empty() || numbers.size() > 3 || (whole && (numbers.size() < 3 || !inNumber)))
        return std::nullopt;
    // Numbers not typed keep those of the day shown ("2/9" keeps the year).
    for (int i = static_cast<int>(numbers.size()); i < 3; ++i)
        numbers.push_back(QString::number(sectionAt(i) == YearSection    ? date().year()
                                          : sectionAt(i) == MonthSection ? date().month()
                                                                         : date().day()));

    int year = 0, month = 0, day = 0;
    for (int i = 0; i < 3; ++i) {
        const QString& digits = numbers[static_cast<size_t>(i)];
        const int value = digits.left(9).toInt();
        const bool last = i == 2;
        switch (sectionAt(i)) {
        case YearSection:
            if (last && whole && digits.size() < (displayFormat().count(u'y') >= 4 ? 4 : 2))
                return std::nullopt;
            year = digits.size() > 9 ? 0 : value;
            break;
        case MonthSection:
            if (last && whole && digits.size() < 2 && value < 2) // 1 may still become 10, 11 or 12
                return std::nullopt;
            month = value;
            break;
        case DaySection:
            if (last && whole && digits.size() < 2 && value < 4) // 1 to 3 may still take a second digit
                return std::nullopt;
            day = value;
            break;
        default:
            return std::nullopt;
        }
    }
    const QDate date(year, month, day);
    if (!date.isValid() || date < minimumDate() || date > maximumDate())
        return std::nullopt;
    return date;
}

void DayPicker::finishTyping(bool keep)
{
    const std::optional<QDate> day = keep ? typedDay(false) : std::nullopt;
    m_typing = false;
    m_typed.clear();
    if (day)
        setDate(*day);
    showText(textFromDateTime(dateTime()));
}

void DayPicker::showText(const QString& text)
{
    QLineEdit* editor = lineEdit();
    const QSignalBlocker blocker(editor);
    editor->setText(text);
    editor->update();
}

} // namespace quorvel
