/*
 * Builds the period picker from a preset combo box, two DayPickers and an interval combo box, and
 * keeps them consistent. Every setter wraps its widget updates in a ProgrammaticChange guard and
 * then calls synchronizeControls(). That call caps the start picker at the later of the two days,
 * sets the end picker's minimum to the start, enables interval items through the optional filter
 * and retitles the preset pop-up. The day pickers' dateChanged signals reach dateChangedAction()
 * only while the guard depth is zero, so only user edits emit triggered(). Pop-up activations
 * always emit it. Presets are evaluated against today() in calendar() each time they are matched
 * or applied.
 */
#include "QueryDatesPicker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStandardItemModel>

namespace quorvel {

namespace {

// rebuildPresetMenu() turns a preset with this title into a separator line instead of an item, and
// separatorPreset() uses it as its title.
const QString kSeparatorTitle = QStringLiteral("—");

// Converts field by field with no range check; a day that QDate cannot represent gives an invalid
// QDate, which setMinimumDate() and setMaximumDate() treat like none.
QDate toQDate(const YearMonthDay& day)
{
    return QDate(static_cast<int>(day.year), static_cast<int>(day.month), static_cast<int>(day.day));
}

YearMonthDay toDay(const QDate& date)
{
    return YearMonthDay(date.year(), date.month(), date.day());
}

// Counts a stretch of changes made in code, so that the pickers' own signals are not taken for the user's.
class ProgrammaticChange {
public:
    // The depth rises on construction and falls on destruction, also during exception unwinding.
    // Nested guards, such as setStartDate() inside the constructor or synchronizeControls() inside
    // setStartDate(), return the count to zero only when the outermost guard ends.
    explicit ProgrammaticChange(int& depth) : m_depth(depth) { ++m_depth; }
    ~ProgrammaticChange() { --m_depth; }

private:
    int& m_depth;
};

} // namespace

// The order of m_intervalLabels fixes the pop-up item indices that interval(), setInterval() and
// the filter loop in synchronizeControls() all rely on.
QueryDatesPicker::QueryDatesPicker(QWidget* parent)
    : QWidget(parent), m_intervalLabels{
                           {QuoteInterval::oneMinute, QStringLiteral("1 minute")},
                           {QuoteInterval::twoMinutes, QStringLiteral("2 minutes")},
                           {QuoteInterval::fiveMinutes, QStringLiteral("5 minutes")},
                           {QuoteInterval::fifteenMinutes, QStringLiteral("15 minutes")},
                           {QuoteInterval::thirtyMinutes, QStringLiteral("30 minutes")},
                           {QuoteInterval::oneHour, QStringLiteral("1 hour")},
                           {QuoteInterval::oneDay, QStringLiteral("1 day")},
                           {QuoteInterval::fiveDays, QStringLiteral("5 days")},
                           {QuoteInterval::oneWeek, QStringLiteral("1 week")},
                           {QuoteInterval::oneMonth, QStringLiteral("1 month")},
                           {QuoteInterval::threeMonths, QStringLiteral("3 months")},
                       }
{
    // The guard spans the whole construction, so dateChanged signals provoked by the initial
    // setEndDate()/setStartDate() never emit triggered().
    ProgrammaticChange change(m_programmaticChanges);

    m_presetPopUpButton = new QComboBox(this);
    m_startDatePicker = new DayPicker(this);
    m_endDatePicker = new DayPicker(this);
    m_intervalMenuLabel = new QLabel(tr("Interval:"), this);
    m_intervalPopUpButton = new QComboBox(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_presetPopUpButton);
    layout->addWidget(m_startDatePicker);
    layout->addWidget(new QLabel(QStringLiteral("–"), this));
    layout->addWidget(m_endDatePicker);
    layout->addWidget(m_intervalMenuLabel);
    layout->addWidget(m_intervalPopUpButton);
    layout->addStretch();

    // Item i gets the title of pair i, and nothing else is ever added, so item indices and pair
    // indices stay equal.
    for (const auto& [interval, title] : m_intervalLabels)
        m_intervalPopUpButton->addItem(title);
    // Stays hidden until setPresets() supplies a non-empty list.
    m_presetPopUpButton->hide();

    connect(m_startDatePicker, &DayPicker::dateChanged, this, [this] {
        if (m_programmaticChanges == 0)
            dateChangedAction();
    });
    connect(m_endDatePicker, &DayPicker::dateChanged, this, [this] {
        if (m_programmaticChanges == 0)
            dateChangedAction();
    });
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex(), so these two
    // connections need no depth check.
    connect(m_presetPopUpButton, &QComboBox::activated, this,
            [this](int index) { popUpButtonAction(m_presetPopUpButton, index); });
    connect(m_intervalPopUpButton, &QComboBox::activated, this,
            [this](int index) { popUpButtonAction(m_intervalPopUpButton, index); });

    // Both days land on today before today becomes the end picker's upper bound; oneHour is item 5
    // of the interval list.
    const YearMonthDay now = today();
    setEndDate(now);
    setStartDate(now);
    setMaximumDate(now);
    setInterval(QuoteInterval::oneHour);
}

QueryDatesPicker::~QueryDatesPicker() = default;

const QueryDatesPicker::Preset& QueryDatesPicker::separatorPreset()
{
    // Built once on first call, so every caller gets the same object; its range returns the
    // distant past as both start and end, at one day.
    static const Preset preset{kSeparatorTitle, [](const YearMonthDay&, const Calendar& calendar) {
                                   const YearMonthDay distantPast(Date::distantPast(), calendar);
                                   return PresetRange{distantPast, distantPast, QuoteInterval::oneDay};
                               }};
    return preset;
}

Calendar QueryDatesPicker::calendar() const
{
    // Without a set calendar, Calendar::current() is read on each call, so today(), startOfDay()
    // and preset matching follow it.
    return m_calendar.value_or(Calendar::current());
}

void QueryDatesPicker::setCalendar(const Calendar& calendar)
{
    // Both days are read before the switch so that the same year, month and day can be written
    // back; each setter then resynchronises and retitles against the new calendar.
    const YearMonthDay start = startDate();
    const YearMonthDay end = endDate();
    m_calendar = calendar;
    setStartDate(start);
    setEndDate(end);
}

Date QueryDatesPicker::startOfDay(const YearMonthDay& day) const
{
    DateComponents components;
    components.year = day.year;
    components.month = day.month;
    components.day = day.day;
    // If the calendar cannot form the day, the distant past is returned, and dateRange() then uses
    // it as that bound.
    return calendar().date(components).value_or(Date::distantPast());
}

YearMonthDay QueryDatesPicker::startDate() const
{
    return toDay(m_startDatePicker->date());
}

void QueryDatesPicker::setStartDate(const YearMonthDay& day)
{
    ProgrammaticChange change(m_programmaticChanges);
    // Lifting the cap first lets a start later than the current end be taken. Example: start 1
    // Mar, end 5 Mar; setStartDate(10 Mar) takes 10 Mar, then synchronizeControls() caps the start
    // at max(10 Mar, end) and sets the end's minimum to 10 Mar.
    m_startDatePicker->clearMaximumDay();
    m_startDatePicker->setDate(toQDate(day));
    synchronizeControls();
}

YearMonthDay QueryDatesPicker::endDate() const
{
    return toDay(m_endDatePicker->date());
}

void QueryDatesPicker::setEndDate(const YearMonthDay& day)
{
    ProgrammaticChange change(m_programmaticChanges);
    // The mirror case: an end earlier than the current start would otherwise be held up by the
    // minimum set from the start.
    m_endDatePicker->clearMinimumDay();
    m_endDatePicker->setDate(toQDate(day));
    synchronizeControls();
}

DateRange QueryDatesPicker::dateRange() const
{
    const Date lower = startOfDay(startDate());
    DateComponents oneDay;
    oneDay.day = 1;
    const Date endStart = startOfDay(endDate());
    // If adding a day fails, the upper bound falls back to the start of the end day. Example: days
    // 2 May to 4 May give 2 May 00:00 up to 5 May 00:00.
    return DateRange{lower, calendar().adding(oneDay, endStart).value_or(endStart)};
}

void QueryDatesPicker::setMinimumDate(std::optional<YearMonthDay> day)
{
    ProgrammaticChange change(m_programmaticChanges);
    // A missing day and one that yields an invalid QDate both clear the bound instead of setting
    // it.
    const QDate date = day ? toQDate(*day) : QDate();
    if (date.isValid())
        m_startDatePicker->setMinimumDate(date);
    else
        m_startDatePicker->clearMinimumDay();
    synchronizeControls();
}

void QueryDatesPicker::setMaximumDate(std::optional<YearMonthDay> day)
{
    ProgrammaticChange change(m_programmaticChanges);
    const QDate date = day ? toQDate(*day) : QDate();
    if (date.isValid())
        m_endDatePicker->setMaximumDate(date);
    else
        m_endDatePicker->clearMaximumDay();
    synchronizeControls();
}

YearMonthDay QueryDatesPicker::today() const
{
    return YearMonthDay(Date::now(), calendar());
}

QuoteInterval QueryDatesPicker::interval() const
{
    const int index = m_intervalPopUpButton->currentIndex();
    // With no current item (index −1) or one beyond the pairs, the first pair's interval, one
    // minute, is reported.
    if (index < 0 || index >= static_cast<int>(m_intervalLabels.size()))
        return m_intervalLabels.front().first;
    return m_intervalLabels[static_cast<size_t>(index)].first;
}

void QueryDatesPicker::setInterval(QuoteInterval interval)
{
    // An interval with no pair leaves the selection as it was; no guard is needed because
    // setCurrentIndex() does not emit activated.
    for (size_t i = 0; i < m_intervalLabels.size(); ++i) {
        if (m_intervalLabels[i].first == interval) {
            m_intervalPopUpButton->setCurrentIndex(static_cast<int>(i));
            return;
        }
    }
}

void QueryDatesPicker::setPresets(std::vector<Preset> presets)
{
    m_presets = std::move(presets);
    rebuildPresetMenu();
}

void QueryDatesPicker::applyPreset(size_t index)
{
    // An out-of-range index and a preset without a range function both do nothing.
    if (index >= m_presets.size() || !m_presets[index].range)
        return;
    const PresetRange range = m_presets[index].range(today(), calendar());
    // The interval is set before the days, so the filter run by the days' synchronizeControls()
    // can still move the selection off it if the new range does not allow it.
    setInterval(range.interval);
    setStartDate(range.start);
    setEndDate(range.end);
}

void QueryDatesPicker::setAllowsIntervalSelection(bool allows)
{
    m_allowsIntervalSelection = allows;
    // Only visibility changes; interval() keeps reading the hidden pop-up.
    m_intervalMenuLabel->setVisible(allows);
    m_intervalPopUpButton->setVisible(allows);
}

void QueryDatesPicker::setAvailableIntervalsFilter(IntervalsFilter filter)
{
    // Takes effect at the next synchronizeControls(), that is, the next day edit or date setter.
    m_availableIntervalsFilter = std::move(filter);
}

void QueryDatesPicker::rebuildPresetMenu()
{
    ProgrammaticChange change(m_programmaticChanges);
    // Item 0 is a placeholder whose text updatePresetTitle() fills in; each preset, separators
    // included, then takes one item, so preset k sits at item k + 1.
    m_presetPopUpButton->clear();
    m_presetPopUpButton->addItem(QString());
    if (m_presets.empty()) {
        m_presetPopUpButton->hide();
        return;
    }
    m_presetPopUpButton->show();
    for (const Preset& preset : m_presets) {
        if (preset.title == kSeparatorTitle)
            m_presetPopUpButton->insertSeparator(m_presetPopUpButton->count());
        else
            m_presetPopUpButton->addItem(preset.title);
    }
    updatePresetTitle();
}

void QueryDatesPicker::updatePresetTitle()
{
    // The title is that of the first preset whose range for today matches both shown days, with
    // the interval ignored; without a match it is "Custom Range".
    QString title = tr("Custom Range");
    const YearMonthDay now = today();
    const Calendar pickersCalendar = calendar();
    const YearMonthDay start = startDate();
    const YearMonthDay end = endDate();
    for (const Preset& preset : m_presets) {
        if (!preset.range)
            continue;
        const PresetRange range = preset.range(now, pickersCalendar);
        if (range.start == start && range.end == end) {
            title = preset.title;
            break;
        }
    }
    if (m_presetPopUpButton->count() > 0) {
        m_presetPopUpButton->setItemText(0, title);
        // Reselecting item 0 makes the pop-up show the computed title instead of the item the user
        // last chose.
        m_presetPopUpButton->setCurrentIndex(0);
    }
}

void QueryDatesPicker::synchronizeControls()
{
    ProgrammaticChange change(m_programmaticChanges);
    // Capping the start at the later of the two days keeps the current start within its own cap;
    // the end's minimum then follows the start.
    m_startDatePicker->setMaximumDate(std::max(m_startDatePicker->date(), m_endDatePicker->date()));
    m_endDatePicker->setMinimumDate(m_startDatePicker->date());

    if (m_availableIntervalsFilter) {
        // The filter sees the clamped range. An empty allowed set or a model that is not a
        // QStandardItemModel leaves every item and the selection untouched.
        const std::unordered_set<QuoteInterval> allowed = m_availableIntervalsFilter(dateRange());
        auto* model = qobject_cast<QStandardItemModel*>(m_intervalPopUpButton->model());
        if (!allowed.empty() && model) {
            // Only items that have a pair are walked.
            const int items = std::min(static_cast<int>(m_intervalLabels.size()), model->rowCount());
            for (int i = 0; i < items; ++i) {
                if (QStandardItem* item = model->item(i))
                    item->setEnabled(allowed.count(m_intervalLabels[static_cast<size_t>(i)].first) > 0);
            }
            // Step forward (wrapping) to the first allowed interval; a full pass without one changes nothing.
            const int startIndex = std::max(m_intervalPopUpButton->currentIndex(), 0);
            for (int step = 0; step < items; ++step) {
                // Example: eleven items, one hour (item 5) selected, only one day and one week
                // allowed. Step 0 tests item 5 and step 1 tests item 6, one day, which is
                // selected. With only one minute allowed, step 6 wraps to item 0.
                const int index = (startIndex + step) % items;
                if (allowed.count(m_intervalLabels[static_cast<size_t>(index)].first)) {
                    m_intervalPopUpButton->setCurrentIndex(index);
                    break;
                }
            }
        }
    }
    // Runs last, so the title matches the clamped days.
    updatePresetTitle();
}

void QueryDatesPicker::dateChangedAction()
{
    // Resynchronising before the signal means listeners read consistent days and a filtered
    // interval.
    synchronizeControls();
    emit triggered();
}

void QueryDatesPicker::popUpButtonAction(QComboBox* sender, int index)
{
    // An interval choice needs no work here, because interval() reads the pop-up directly.
    // Choosing the placeholder item 0 applies nothing but still retitles and emits.
    if (sender == m_presetPopUpButton) {
        if (index >= 1) {
            // Item k stands for preset k − 1 (a separator item is one of the presets).
            applyPreset(static_cast<size_t>(index - 1));
        }
        // Resets the shown item to the placeholder, titled after whichever preset now matches.
        updatePresetTitle();
    }
    emit triggered();
}

} // namespace quorvel
