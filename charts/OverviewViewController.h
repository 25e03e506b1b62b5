#pragma once

#include "DateComponents.h"
#include "DateFormatter.h"
#include "EquityQuotesViewController.h"
#include "QuoteInterval.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QTableView;

namespace quorvel {

class IdentifiedColumnsTableModel;

// The first tab of the equity pane: the equity's prices over one of ten preset periods as a quote chart,
// with the covered dates and the price-adjustment caption above it, and a table of the equity's splits and
// dividends filtered by two check boxes. Quotes and events come from the equity's own quote provider,
// each request through a new PriceAdjuster; on the main queue the tab shows the answers to its latest
// requests, whatever order the answers arrive in. Main thread only.
class OverviewViewController : public EquityQuotesViewController {
    Q_OBJECT

public:
    // A period of the segmented control: from today's year, month and day (in the equity's calendar) to
    // the start components, which the calendar normalises, and the sampling interval.
    struct PeriodPreset {
        QString title;
        std::function<std::pair<DateComponents, QuoteInterval>(const DateComponents& today)> start;
    };

    explicit OverviewViewController(QWidget* parent = nullptr);
    ~OverviewViewController() override;

    // Also the same equity again: empties the shown quotes' list, then reloads quotes and events.
    void setCurrentEquity(std::shared_ptr<EquityInfo> equity) override;

    QLabel* dateRangeLabel() const { return m_dateRangeLabel; }
    QButtonGroup* periodSegmentedControl() const { return m_periodSegmentedControl; }
    QCheckBox* splitsCheckbox() const { return m_splitsCheckbox; }
    QCheckBox* dividendsCheckbox() const { return m_dividendsCheckbox; }
    QTableView* eventsTableView() const { return m_eventsTableView; }

    const std::vector<EquityEvent>& filteredEquityEvents() const { return m_filteredEquityEvents; }
    const std::vector<PeriodPreset>& periodPresets() const { return m_periodPresets; }
    const DateFormatter& labelDateFormatter() const { return m_labelDateFormatter; }
    const DateFormatter& tooltipDateFormatter() const { return m_tooltipDateFormatter; }

    // The selected period segment (0 is "1D", the current trading period); selecting does not reload.
    int selectedSegment() const;
    void setSelectedSegment(int segment);

    // The actions of the period control and of both check boxes.
    virtual void segmentedControlAction();
    virtual void checkboxButtonAction();
    // Rebuilds the table's rows from every fetched event: the kinds the check boxes let pass, newest first.
    virtual void filterEquityEvents();
    void loadQuotes() override;
    void loadEquityEvents() override;

    // The text of the events table's cell; no value for an unknown column, a row outside the table or
    // without an equity.
    QVariant objectValue(const QString& columnIdentifier, int row) const;
    AttributedText tooltip(int quoteIndex) const override;

private:
    void applyQuotesAnswer(const QuoteQuery& query, const Result<QuoteFetchResult>& answer);
    void applyEventsAnswer(const Result<QuoteFetchResult>& answer);
    // A dividend's amount in the equity's currency with its minor units; never "0" for an amount that is not.
    std::optional<QString> dividendText(const Decimal& amount) const;
    void clearQuoteDisplay();

    QLabel* m_dateRangeLabel = nullptr;
    QButtonGroup* m_periodSegmentedControl = nullptr;
    QCheckBox* m_splitsCheckbox = nullptr;
    QCheckBox* m_dividendsCheckbox = nullptr;
    QTableView* m_eventsTableView = nullptr;
    IdentifiedColumnsTableModel* m_eventsModel = nullptr;

    std::vector<EquityEvent> m_filteredEquityEvents;
    std::optional<DecimalNumberFormatter> m_currencyFormatter;
    std::optional<DecimalNumberFormatter> m_dividendFormatter;
    DateFormatter m_labelDateFormatter;
    DateFormatter m_tooltipDateFormatter;
    // The quotes shown are bars of a day or longer, which the tooltips date by their days.
    bool m_quotesStandForDays = false;
    std::vector<PeriodPreset> m_periodPresets;
};

} // namespace quorvel
