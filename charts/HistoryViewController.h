#pragma once

#include "EquityQuotesViewController.h"
#include "QueryDatesPicker.h"

#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QMetaObject>
#include <QString>

class QTableView;

namespace quorvel {

class IdentifiedColumnsTableModel;

// The second tab of the equity pane: the equity's quotes over the days and at the interval chosen with the
// date-range picker, as a quote chart and as a table (date, open, close, change, low, high, volume). A
// selected row is highlighted in the chart and a clicked point selects its row; a caption tells when prices
// were adjusted, and rows fetched from the network rather than the cache can be tinted. Quotes and events
// come from the equity's own quote provider, each request through a new PriceAdjuster; on the main queue the
// tab shows the answer to its latest quote request, whatever order the answers arrive in. Main thread only.
class HistoryViewController : public EquityQuotesViewController {
    Q_OBJECT

public:
    explicit HistoryViewController(QWidget* parent = nullptr);
    ~HistoryViewController() override;

    // The presets of the date-range picker, in menu order.
    static std::vector<QueryDatesPicker::Preset> datePresets();

    // Also the same equity again: forgets the query, quotes and events, then reloads events and quotes.
    void setCurrentEquity(std::shared_ptr<EquityInfo> equity) override;

    QueryDatesPicker* queryDatesPicker() const { return m_queryDatesPicker; }
    QTableView* quoteTableView() const { return m_quoteTableView; }
    IdentifiedColumnsTableModel* quoteTableModel() const { return m_quoteTableModel; }

    const std::optional<QuoteQuery>& currentQuery() const { return m_currentQuery; }

    void loadEquityEvents() override;
    void loadQuotes() override;
    // The date-range picker's action.
    virtual void queryChangedAction();

    // The text of the quote table's cell: no value without a query or for a row outside the table, "!" for
    // an unknown column.
    QVariant objectValue(const QString& columnIdentifier, int row) const;
    // The row's background: the alternating colours, tinted for quotes that did not come from the cache
    // when the user asked for that.
    QColor rowBackground(int row) const;
    AttributedText tooltip(int quoteIndex) const override;

private:
    void applyQuotesAnswer(const QuoteQuery& query, const Result<QuoteFetchResult>& answer);
    void tableSelectionChanged();
    void chartValueSelected(std::optional<int> index);

    QueryDatesPicker* m_queryDatesPicker = nullptr;
    QTableView* m_quoteTableView = nullptr;
    IdentifiedColumnsTableModel* m_quoteTableModel = nullptr;
    std::vector<QMetaObject::Connection> m_keyPathObservers;

    DecimalNumberFormatter m_currencyFormatter;
    std::optional<QuoteQuery> m_currentQuery;
};

} // namespace quorvel
