#pragma once

#include "AttributedText.h"
#include "CurrentEquityHaving.h"
#include "DecimalNumberFormatter.h"
#include "EquityEvent.h"
#include "QueryDatesPicker.h"
#include "Quote.h"
#include "QuoteFetchResult.h"
#include "QuoteQuery.h"
#include "Result.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QMetaObject>
#include <QString>
#include <QWidget>

class QLabel;
class QTableView;

namespace quorvel {

class IdentifiedColumnsTableModel;
class QuoteChartView;

// The second tab of the equity pane: the equity's quotes over the days and at the interval chosen with the
// date-range picker, as a quote chart and as a table (date, open, close, change, low, high, volume). A
// selected row is highlighted in the chart and a clicked point selects its row; a caption tells when prices
// were adjusted, and rows fetched from the network rather than the cache can be tinted. Quotes and events
// come from the equity's own quote provider, each request through a new PriceAdjuster; answers are applied
// on the main queue in the order they arrive. Main thread only.
class HistoryViewController : public QWidget, public CurrentEquityHaving {
    Q_OBJECT

public:
    explicit HistoryViewController(QWidget* parent = nullptr);
    ~HistoryViewController() override;

    // The presets of the date-range picker, in menu order.
    static std::vector<QueryDatesPicker::Preset> datePresets();

    std::shared_ptr<EquityInfo> currentEquity() const override { return m_currentEquity; }
    // Also the same equity again: forgets the query, quotes and events, then reloads events and quotes.
    void setCurrentEquity(std::shared_ptr<EquityInfo> equity) override;

    QueryDatesPicker* queryDatesPicker() const { return m_queryDatesPicker; }
    QuoteChartView* quoteChartView() const { return m_quoteChartView; }
    QLabel* priceAdjustmentLabel() const { return m_priceAdjustmentLabel; }
    QTableView* quoteTableView() const { return m_quoteTableView; }
    IdentifiedColumnsTableModel* quoteTableModel() const { return m_quoteTableModel; }

    const std::optional<QuoteQuery>& currentQuery() const { return m_currentQuery; }
    const std::vector<Quote>& currentQuotes() const { return m_currentQuotes; }
    const std::vector<EquityEvent>& allEquityEvents() const { return m_allEquityEvents; }

    // The present moment; the system clock unless a test sets another.
    void setClock(std::function<Date()> now) { m_now = std::move(now); }
    // Shows a failed fetch to the user; a window-modal alert unless replaced.
    void setErrorPresenter(std::function<void(std::exception_ptr)> present) { m_presentError = std::move(present); }

    virtual void loadEquityEvents();
    virtual void loadQuotes();
    virtual void updatePriceAdjustmentLabel();
    // The date-range picker's action.
    virtual void queryChangedAction();

    // The text of the quote table's cell: no value without a query or for a row outside the table, "!" for
    // an unknown column.
    QVariant objectValue(const QString& columnIdentifier, int row) const;
    // The row's background: the alternating colours, tinted for quotes that did not come from the cache
    // when the user asked for that.
    QColor rowBackground(int row) const;
    // The chart's tooltip for the quote at the index.
    AttributedText tooltip(int quoteIndex) const;

private:
    void applyQuotesAnswer(const QuoteQuery& query, const Result<QuoteFetchResult>& answer);
    void tableSelectionChanged();
    void chartValueSelected(std::optional<int> index);
    void presentError(std::exception_ptr error);

    QueryDatesPicker* m_queryDatesPicker = nullptr;
    QuoteChartView* m_quoteChartView = nullptr;
    QLabel* m_priceAdjustmentLabel = nullptr;
    QTableView* m_quoteTableView = nullptr;
    IdentifiedColumnsTableModel* m_quoteTableModel = nullptr;
    std::vector<QMetaObject::Connection> m_keyPathObservers;

    DecimalNumberFormatter m_currencyFormatter;
    std::shared_ptr<EquityInfo> m_currentEquity;
    std::optional<QuoteQuery> m_currentQuery;
    std::vector<Quote> m_currentQuotes;
    std::vector<EquityEvent> m_allEquityEvents;
    std::function<Date()> m_now;
    std::function<void(std::exception_ptr)> m_presentError;
};

} // namespace quorvel
