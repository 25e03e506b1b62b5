#pragma once

#include "Calendar.h"
#include "DateRange.h"
#include "DayPicker.h"
#include "QuoteInterval.h"
#include "YearMonthDay.h"

#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;

namespace quorvel {

// The control with which the user chooses the period (and, where it matters, the sampling interval) of a
// quote query or a performance chart: a pop-up of the pane's named presets, start and end day pickers that
// keep the period well-formed, and a pop-up of quote intervals that the pane may restrict to what its data
// source delivers. After each change the user makes it emits triggered(); changes made through its
// properties emit nothing. Main thread only.
class QueryDatesPicker : public QWidget {
    Q_OBJECT

public:
    struct PresetRange {
        YearMonthDay start;
        YearMonthDay end;
        QuoteInterval interval = QuoteInterval::oneDay;
    };
    // A named period, computed from today's day in the pickers' calendar.
    struct Preset {
        QString title;
        std::function<PresetRange(const YearMonthDay& today, const Calendar& calendar)> range;
    };
    using IntervalsFilter = std::function<std::unordered_set<QuoteInterval>(const DateRange& range)>;

    // Shows today to today at one hour, with the end bounded by today; no presets (the preset pop-up
    // hidden until the pane assigns some).
    explicit QueryDatesPicker(QWidget* parent = nullptr);
    ~QueryDatesPicker() override;

    // The preset titled "—": a pane puts it where its preset menu needs a separator line.
    static const Preset& separatorPreset();

    // The pop-up lists these titles in this order; item i stands for pair i. Ninety minutes has no item.
    const std::vector<std::pair<QuoteInterval, QString>>& intervalLabels() const { return m_intervalLabels; }

    // The pickers' calendar: the one set here, else the current one. Setting it keeps the shown days.
    Calendar calendar() const;
    void setCalendar(const Calendar& calendar);

    // Setting the start lifts the start picker's upper clamp first, setting the end lifts the end picker's
    // lower clamp first; the two are then synchronised, so the end is never before the start.
    YearMonthDay startDate() const;
    void setStartDate(const YearMonthDay& day);
    YearMonthDay endDate() const;
    void setEndDate(const YearMonthDay& day);
    // From the start of the start day to the start of the day after the end day, in the pickers' calendar.
    DateRange dateRange() const;

    // Lower bound of the start picker and upper bound of the end picker; none lifts them to the recordable
    // years.
    void setMinimumDate(std::optional<YearMonthDay> day);
    void setMaximumDate(std::optional<YearMonthDay> day);

    // Today's day in the pickers' calendar.
    YearMonthDay today() const;

    // The interval of the selected item; setting it selects the item (nothing else happens).
    QuoteInterval interval() const;
    void setInterval(QuoteInterval interval);

    const std::vector<Preset>& presets() const { return m_presets; }
    void setPresets(std::vector<Preset> presets);
    // Applies the preset at the index: its interval, then its start day, then its end day.
    void applyPreset(size_t index);

    bool allowsIntervalSelection() const { return m_allowsIntervalSelection; }
    void setAllowsIntervalSelection(bool allows);

    // When set, decides which interval items are enabled for the current range.
    const IntervalsFilter& availableIntervalsFilter() const { return m_availableIntervalsFilter; }
    void setAvailableIntervalsFilter(IntervalsFilter filter);

    QComboBox* presetPopUpButton() const { return m_presetPopUpButton; }
    DayPicker* startDatePicker() const { return m_startDatePicker; }
    DayPicker* endDatePicker() const { return m_endDatePicker; }
    QLabel* intervalMenuLabel() const { return m_intervalMenuLabel; }
    QComboBox* intervalPopUpButton() const { return m_intervalPopUpButton; }

signals:
    // The user changed the preset, a day or the interval; a typed day once its entry ends and it is taken
    // (DayPicker).
    void triggered();

private:
    void dateChangedAction();
    void popUpButtonAction(QComboBox* sender, int index);
    void rebuildPresetMenu();
    void synchronizeControls();
    void updatePresetTitle();
    Date startOfDay(const YearMonthDay& day) const;

    QComboBox* m_presetPopUpButton = nullptr;
    DayPicker* m_startDatePicker = nullptr;
    DayPicker* m_endDatePicker = nullptr;
    QLabel* m_intervalMenuLabel = nullptr;
    QComboBox* m_intervalPopUpButton = nullptr;

    std::vector<std::pair<QuoteInterval, QString>> m_intervalLabels;
    std::vector<Preset> m_presets;
    bool m_allowsIntervalSelection = true;
    IntervalsFilter m_availableIntervalsFilter;
    std::optional<Calendar> m_calendar;
    int m_programmaticChanges = 0; // while above zero, picker changes are not the user's
};

} // namespace quorvel
