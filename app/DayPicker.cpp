#include "DayPicker.h"

#include "Alert.h"
#include "Calendar.h"
#include "DayPickerCalendar.h"
#include "RecordableYears.h"
#include "TypedDay.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace quorvel {

namespace {

// Runs an action once the mouse button held now is released and the release has been handled, so that a
// click that took the focus from a field ends (its button clicked) before the field's alert blocks the window.
class AfterMouseRelease : public QObject {
public:
    AfterMouseRelease(std::function<void()> action, QObject* parent) : QObject(parent), m_action(std::move(action))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && !m_released) {
            m_released = true;
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                m_action();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> m_action;
    bool m_released = false;
};

} // namespace

DayPicker::DayPicker(QWidget* parent) : QDateEdit(parent), m_days(std::make_unique<TypedDay>())
{
    // Drawn with the drop-down arrow of a field with a calendar pop-up; the page it drops is the field's own
    // (showCalendar), in the locale's calendar. Qt's sections of a display format go unused: the field writes and
    // reads its text itself.
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setDateRange(earliestDay(), latestDay());
    // A day typed is read as a whole (keyPressEvent); the spin box's own editing, left for display forms with
    // names, takes the day when the typing moves on or leaves, not at each key.
    setKeyboardTracking(false);
    // A day set in code (or a bound that moves the day) while an entry is typed ends the entry: the field shows
    // that day.
    connect(this, &QDateEdit::dateChanged, this, [this] {
        if (!m_showingDay)
            m_dayBeyond.reset();
        if (m_typing) {
            endTyping();
            emit typedEntryChanged();
        }
    });
}

DayPicker::~DayPicker() = default;

QDate DayPicker::earliestDay()
{
    return QDate(static_cast<int>(RecordableYears::first), 1, 1);
}

QDate DayPicker::latestDay()
{
    return QDate(static_cast<int>(RecordableYears::last), 12, 31);
}

void DayPicker::setMinimumDay(const QDate& day)
{
    setMinimumDate(std::clamp(day, earliestDay(), latestDay()));
}

void DayPicker::showDay(const QDate& day)
{
    const QDate held = std::clamp(day, minimumDate(), maximumDate());
    m_dayBeyond = day != held ? std::optional(day) : std::nullopt;
    // The field writes its text (textFromDateTime()) whether or not the day it holds changes.
    m_showingDay = true;
    setDate(held);
    m_showingDay = false;
}

QString DayPicker::textFromDateTime(const QDateTime& dateTime) const
{
    if (m_dayBeyond && dateTime.date() == date())
        return m_days->text(*m_dayBeyond);
    return m_days->text(dateTime.date());
}

// The spin box reads back only the text the field wrote, as the day it holds; a typed text is read when its entry
// ends (commit).
QDateTime DayPicker::dateTimeFromText(const QString&) const
{
    return dateTime();
}

QValidator::State DayPicker::validate(QString& text, int&) const
{
    return text == textFromDateTime(dateTime()) ? QValidator::Acceptable : QValidator::Intermediate;
}

void DayPicker::fixup(QString&) const {}

DayPicker::StepEnabled DayPicker::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    StepEnabled enabled = StepNone;
    if (date() < maximumDate())
        enabled |= StepUpEnabled;
    if (date() > minimumDate())
        enabled |= StepDownEnabled;
    return enabled;
}

bool DayPicker::commitTypedEntry()
{
    return commit(true, true);
}

void DayPicker::discardTypedEntry()
{
    if (!m_typing)
        return;
    endTyping();
    setDate(date()); // the spin box writes its day over the typed text
    emit typedEntryChanged();
}

void DayPicker::stepBy(int steps)
{
    if (m_typing && !commit(true, true))
        return;
    // The part the cursor stands in, or the day where the whole text is selected or the cursor stands elsewhere.
    const QLineEdit* editor = lineEdit();
    const std::vector<TypedDay::Written> parts = m_days->parts(editor->text());
    TypedDay::Part part = TypedDay::Part::day;
    if (editor->selectedText() != editor->text() || editor->text().isEmpty()) {
        const qsizetype cursor = editor->hasSelectedText() ? editor->selectionStart() : editor->cursorPosition();
        for (const TypedDay::Written& written : parts)
            if (written.start <= cursor && cursor <= written.end) {
                part = written.part;
                break;
            }
    }
    const QDate stepped = m_days->stepped(m_dayBeyond.value_or(date()), part, steps);
    if (stepped.isValid())
        takeDay(std::clamp(stepped, minimumDate(), maximumDate()));
    // The part stepped stays selected, so that the next step steps it again.
    for (const TypedDay::Written& written : m_days->parts(lineEdit()->text()))
        if (written.part == part)
            lineEdit()->setSelection(static_cast<int>(written.start), static_cast<int>(written.end - written.start));
}

void DayPicker::showCalendar()
{
    if (m_typing && !commit(true, true))
        return;
    if (!m_calendarPage) {
        m_calendarPage = new DayPickerCalendar(m_days->calendar(), this);
        connect(m_calendarPage, &DayPickerCalendar::picked, this, &DayPicker::takeDay);
    }
    m_calendarPage->open(m_dayBeyond.value_or(date()), minimumDate(), maximumDate(),
                         QRect(mapToGlobal(QPoint(0, 0)), size()));
}

void DayPicker::takeDay(QDate day)
{
    // A day taken over one shown beyond the field's days is announced even when it is the day held.
    const bool replacesDayBeyond = m_dayBeyond.has_value();
    m_dayBeyond.reset();
    const QDate before = date();
    setDate(day); // one dateChanged when it is another day; the day's text either way
    if (replacesDayBeyond && date() == before)
        emit dateChanged(date());
}

bool DayPicker::onDropDownArrow(const QPoint& position) const
{
    QStyleOptionComboBox option;
    option.initFrom(this);
    option.editable = true;
    option.frame = hasFrame();
    option.subControls = QStyle::SC_All;
    return style()->hitTestComplexControl(QStyle::CC_ComboBox, &option, position, this) == QStyle::SC_ComboBoxArrow;
}

void DayPicker::keyPressEvent(QKeyEvent* event)
{
    if (m_typing) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!commit(true, true))
                return; // taken here: a dialog's default button must not act on a day not taken
            // The day taken, Return goes on as the spin box handles it (and on to a dialog's default button).
            QAbstractSpinBox::keyPressEvent(event);
            return;
        case Qt::Key_Escape:
            discardTypedEntry();
            return;
        case Qt::Key_F4:
            showCalendar();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (event->modifiers() & Qt::AltModifier) {
                showCalendar();
                return;
            }
            [[fallthrough]];
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (commit(true, true))
                QAbstractSpinBox::keyPressEvent(event);
            return;
        default:
            break;
        }
        // Everything else edits the typed text as a line edit does (handed to it directly: a key it ignores
        // would otherwise come back here).
        const QString before = lineEdit()->text();
        lineEdit()->event(event);
        if (m_typing && lineEdit()->text() != before)
            typedTextEdited();
        return;
    }
    if (event->key() == Qt::Key_F4 ||
        ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && (event->modifiers() & Qt::AltModifier))) {
        showCalendar();
        return;
    }

    const QString text = event->text();
    const bool typesText =
        !text.isEmpty() && text.front().isPrint() && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    const bool editsText = typesText || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
                           event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut);
    if (!editsText) {
        // The spin box's own handling (its steps, the cursor, Return announcing only a change), without the date
        // field's sections.
        QAbstractSpinBox::keyPressEvent(event);
        return;
    }
    // Typed from the start of the text (over a selection from its start, as after Ctrl+A or when the field
    // takes the focus), the text starts afresh; elsewhere it is edited where the cursor is.
    const QLineEdit* editor = lineEdit();
    const bool fromStart =
        typesText && (editor->hasSelectedText() ? editor->selectionStart() == 0 : editor->cursorPosition() == 0);
    beginTyping(fromStart);
    lineEdit()->event(event);
    if (m_typing)
        typedTextEdited();
}

void DayPicker::focusInEvent(QFocusEvent* event)
{
    // Back from another window, the text is as it was when the field lost the focus (the cursor and the
    // selection may be gone by the time the focus comes back).
    const bool returning = event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason;
    const TextState typed = returning ? m_textStateWhenLeft : textState();
    // The spin box's (Tab selects the whole text), without the date field's selection of a section.
    QAbstractSpinBox::focusInEvent(event);
    if (m_typing) {
        showTypedText(typed);
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
            lineEdit()->selectAll();
    }
}

void DayPicker::focusOutEvent(QFocusEvent* event)
{
    // Another window (an alert among them) or the field's own pop-up leaves the entry as it is; anything else
    // ends it, and a refusal waits for the click that moved the focus to end.
    if (m_typing && event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        commit(false, false);
    m_textStateWhenLeft = textState();
    QDateEdit::focusOutEvent(event);
    if (m_typing)
        showTypedText(m_textStateWhenLeft);
}

bool DayPicker::focusNextPrevChild(bool next)
{
    if (!m_typing)
        return QWidget::focusNextPrevChild(next);
    // Tab after a day typed leaves the field, rather than going through its numbers; a refused one keeps it.
    if (!commit(true, true))
        return true;
    return QWidget::focusNextPrevChild(next);
}

void DayPicker::mousePressEvent(QMouseEvent* event)
{
    // The field's own parts (the pop-up's arrow): the entry is read first.
    if (m_typing && !commit(true, true))
        return;
    if (event->button() == Qt::LeftButton && onDropDownArrow(event->position().toPoint())) {
        event->accept();
        if (!isReadOnly())
            showCalendar();
        return;
    }
    QAbstractSpinBox::mousePressEvent(event);
}

void DayPicker::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_typing) {
        QDateEdit::contextMenuEvent(event);
        return;
    }
    // While an entry is typed, the menu edits its text as a line edit's does.
    QPointer<DayPicker> self(this);
    const std::unique_ptr<QMenu> menu(lineEdit()->createStandardContextMenu());
    const QString before = lineEdit()->text();
    menu->exec(event->globalPos());
    if (self && m_typing && lineEdit()->text() != before)
        typedTextEdited();
}

void DayPicker::beginTyping(bool fromStart)
{
    QLineEdit* editor = lineEdit();
    // The spin box neither sees nor mends the text while it is typed: its validator would put a day of its
    // own in the field ("2/30/2026" shown as 2/28/2026) and remember a day for later.
    m_spinBoxValidator = editor->validator();
    m_editorSignalsBlocked = editor->blockSignals(true);
    editor->setValidator(nullptr);
    if (fromStart)
        editor->clear();
    m_typing = true;
    m_refused = false;
    m_typed = editor->text();
    emit typedEntryChanged();
}

void DayPicker::endTyping()
{
    QLineEdit* editor = lineEdit();
    editor->setValidator(m_spinBoxValidator);
    editor->blockSignals(m_editorSignalsBlocked);
    m_typing = false;
    markRefused(false);
    m_typed.clear();
}

bool DayPicker::commit(bool alertAtOnce, bool again)
{
    if (!m_typing)
        return true;
    m_typed = lineEdit()->text();
    if (m_typed.trimmed().isEmpty()) {
        discardTypedEntry();
        return true;
    }
    // Today decides the century of a two-digit year, and the calendar a year is near in.
    const DateComponents now = Calendar::current().components(Date::now());
    const QDate today(static_cast<int>(now.year.value_or(1970)), static_cast<int>(now.month.value_or(1)),
                      static_cast<int>(now.day.value_or(1)));
    const TypedDay::Reading reading =
        m_days->read(m_typed, {m_dayBeyond.value_or(date()), minimumDate(), maximumDate()}, today);
    if (reading.day) {
        endTyping();
        takeDay(*reading.day);
        emit typedEntryChanged();
        return true;
    }

    const bool refusedAlready = m_refused;
    markRefused(true);
    lineEdit()->selectAll();
    if (!refusedAlready)
        emit typedEntryChanged();
    emit entryRefused(reading.refusal);
    if (!refusedAlready || again)
        presentRefusal(reading.refusal, alertAtOnce);
    return false;
}

void DayPicker::presentRefusal(const QString& message, bool atOnce)
{
    QPointer<DayPicker> self(this);
    auto present = [self, message] {
        if (self && self->holdsRefusedEntry() && self->isVisible())
            Alert::present(self, message);
    };
    if (atOnce)
        present();
    else if (QGuiApplication::mouseButtons() != Qt::NoButton)
        new AfterMouseRelease(std::move(present), this);
    else
        QTimer::singleShot(0, this, std::move(present));
}

void DayPicker::typedTextEdited()
{
    m_typed = lineEdit()->text();
    if (m_refused) {
        markRefused(false);
        emit typedEntryChanged();
    }
}

DayPicker::TextState DayPicker::textState() const
{
    const QLineEdit* editor = lineEdit();
    return {editor->cursorPosition(), editor->selectionStart(), static_cast<int>(editor->selectedText().size())};
}

void DayPicker::showTypedText(const TextState& state)
{
    QLineEdit* editor = lineEdit();
    const QSignalBlocker blocker(editor);
    if (editor->text() != m_typed)
        editor->setText(m_typed);
    if (state.selectionStart >= 0 && state.selectionLength > 0)
        editor->setSelection(state.selectionStart, state.selectionLength);
    else
        editor->setCursorPosition(state.cursor);
}

void DayPicker::markRefused(bool refused)
{
    m_refused = refused;
    // A refused text is drawn in red until it is edited, taken or given up.
    QPalette palette;
    if (refused) {
        palette = lineEdit()->palette();
        palette.setColor(QPalette::Text, QColor(0xc0, 0x1c, 0x28));
    }
    lineEdit()->setPalette(palette);
}

} // namespace quorvel
