#pragma once

#include "DecimalNumberFormatter.h"
#include "EquityInfo.h"

#include <memory>
#include <optional>

#include <QFont>
#include <QWidget>

class QLabel;

namespace quorvel {

class QuoteChartView;

// A watchlist row: symbol, name, last price, the change since the previous close and a small chart of the
// current trading period. It holds its
// equity weakly and reads it again on every setObjectValue(), so reloading the row refreshes it
// completely; each refresh also fetches the equity's current-period quotes. Main thread only.
class EquitySourceTableCellView : public QWidget {
public:
    // A selected row of a focused table is emphasized: its texts drop their colours.
    enum class BackgroundStyle { normal, emphasized };

    explicit EquitySourceTableCellView(QWidget* parent = nullptr);

    std::shared_ptr<EquityInfo> objectValue() const { return m_equity.lock(); }
    // Replaces the equity (null: none) and refreshes.
    void setObjectValue(const std::shared_ptr<EquityInfo>& equity);

    BackgroundStyle backgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundStyle(BackgroundStyle style);

    // Symbol, name, price and change from the equity, then a fetch of the current period's quotes, whose answer
    // refreshes the price and change and draws the chart.
    virtual void refresh();
    // The recent price and its change since the previous close, read from the equity at one moment.
    virtual void refreshChange();

    QLabel* symbolField() const { return m_symbolField; }
    QLabel* nameField() const { return m_nameField; }
    QLabel* priceField() const { return m_priceField; }
    QLabel* changeField() const { return m_changeField; }
    QuoteChartView* quoteChartView() const { return m_quoteChartView; }
    // The number of current-period fetches started so far.
    int fetchCount() const { return m_fetchCount; }

    // The height of a row that shows every line of the cell in the font.
    static int preferredHeight(const QFont& font);

private:
    // Texts on an emphasized row take the highlight's text colour.
    void applyBackgroundStyle();
    void makeCurrencyFormatter(const Currency& currency);

    QLabel* m_symbolField = nullptr;
    QLabel* m_nameField = nullptr;
    QLabel* m_priceField = nullptr;
    QLabel* m_changeField = nullptr;
    QuoteChartView* m_quoteChartView = nullptr;
    std::weak_ptr<EquityInfo> m_equity;
    std::optional<DecimalNumberFormatter> m_currencyFormatter;
    Currency m_formatterCurrency; // the currency m_currencyFormatter was made for
    BackgroundStyle m_backgroundStyle = BackgroundStyle::normal;
    int m_fetchCount = 0;
};

} // namespace quorvel
