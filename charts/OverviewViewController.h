#pragma once

#include "AttributedText.h"
#include "CurrentEquityHaving.h"
#include "DateComponents.h"
#include "DateFormatter.h"
#include "DecimalNumberFormatter.h"
#include "EquityEvent.h"
#include "Quote.h"
#include "QuoteInterval.h"
#include "QuoteFetchResult.h"
#include "QuoteQuery.h"
#include "Result.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QTableView;

namespace quorvel {

class IdentifiedColumnsTableModel;
class QuoteChartView;

// The first tab of the equity pane: the equity's prices over one of ten preset periods as a quote chart,
// with the covered dates and the price-adjustment caption above it, and a table of the equity's splits and
// dividends filtered by two check boxes. Quotes and events come from the equity's own quote provider,
// each request through a new PriceAdjuster; answers are applied on the main queue in the order they
// arrive. Main thread only.
class OverviewViewController : public QWidget, public CurrentEquityHaving {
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

    std::shared_ptr<EquityInfo> currentEquity() const override { return m_currentEquity; }
    // Also the same equity again: empties the shown quotes' list, then reloads quotes and events.
    void setCurrentEquity(std::shared_ptr<EquityInfo> equity) override;

    QuoteChartView* quoteChartView() const { return m_quoteChartView; }
    QLabel* dateRangeLabel() const { return m_dateRangeLabel; }
    QLabel* priceAdjustmentLabel() const { return m_priceAdjustmentLabel; }
    QButtonGroup* periodSegmentedControl() const { return m_periodSegmentedControl; }
    QCheckBox* splitsCheckbox() const { return m_splitsCheckbox; }
    QCheckBox* dividendsCheckbox() const { return m_dividendsCheckbox; }
    QTableView* eventsTableView() const { return m_eventsTableView; }

    const std::vector<Quote>& currentQuotes() const { return m_currentQuotes; }
    const std::vector<EquityEvent>& allEquityEvents() const { return m_allEquityEvents; }
    const std::vector<EquityEvent>& filteredEquityEvents() const { return m_filteredEquityEvents; }
    const std::vector<PeriodPreset>& periodPresets() const { return m_periodPresets; }
    const DateFormatter& labelDateFormatter() const { return m_labelDateFormatter; }
    const DateFormatter& tooltipDateFormatter() const { return m_tooltipDateFormatter; }

    // The selected period segment (0 is "1D", the current trading period); selecting does not reload.
    int selectedSegment() const;
    void setSelectedSegment(int segment);

    // The present moment; the system clock unless a test sets another.
    void setClock(std::function<Date()> now) { m_now = std::move(now); }
    // Shows a failed fetch to the user; a window-modal alert unless replaced.
    void setErrorPresenter(std::function<void(std::exception_ptr)> present) { m_presentError = std::move(present); }

    // The actions of the period control and of both check boxes.
    virtual void segmentedControlAction();
    virtual void checkboxButtonAction();
    // Rebuilds the table's rows from every fetched event: the kinds the check boxes let pass, newest first.
    virtual void filterEquityEvents();
    virtual void loadQuotes();
    virtual void loadEquityEvents();
    virtual void updatePriceAdjustmentLabel();

    // The text of the events table's cell; no value for an unknown column, a row outside the table or
    // without an equity.
    QVariant objectValue(const QString& columnIdentifier, int row) const;
    // The chart's tooltip for the quote at the index.
    AttributedText tooltip(int quoteIndex) const;

private:
    void applyQuotesAnswer(const QuoteQuery& query, const Result<QuoteFetchResult>& answer);
    void applyEventsAnswer(const Result<QuoteFetchResult>& answer);
    void clearQuoteDisplay();
    void presentError(std::exception_ptr error);

    QuoteChartView* m_quoteChartView = nullptr;
    QLabel* m_dateRangeLabel = nullptr;
    QLabel* m_priceAdjustmentLabel = nullptr;
    QButtonGroup* m_periodSegmentedControl = nullptr;
    QCheckBox* m_splitsCheckbox = nullptr;
    QCheckBox* m_dividendsCheckbox = nullptr;
    QTableView* m_eventsTableView = nullptr;
    IdentifiedColumnsTableModel* m_eventsModel = nullptr;

    std::shared_ptr<EquityInfo> m_currentEquity;
    std::vector<Quote> m_currentQuotes;
    std::vector<EquityEvent> m_allEquityEvents;
    std::vector<EquityEvent> m_filteredEquityEvents;
    std::optional<DecimalNumberFormatter> m_currencyFormatter;
    std::optional<DecimalNumberFormatter> m_dividendFormatter;
    DateFormatter m_labelDateFormatter;
    DateFormatter m_tooltipDateFormatter;
    std::vector<PeriodPreset> m_periodPresets;
    std::function<Date()> m_now;
    std::function<void(std::exception_ptr)> m_presentError;
};

} // namespace quorvel
