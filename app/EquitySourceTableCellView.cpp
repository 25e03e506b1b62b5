/*
 * Fills a watchlist row from an equity it holds weakly, in a grid of labels and a thumbnail chart.
 * setObjectValue rebuilds the currency formatter for the equity's currency and calls refresh.
 * refresh sets the symbol and name, calls refreshChange, then starts a fetch of the current
 * period's quotes. The fetch's answer is carried to the main queue, where it refreshes the change
 * again and draws the chart. setBackgroundStyle recolours the labels and redraws the change, whose
 * form depends on the style.
 */
#include "EquitySourceTableCellView.h"

#include "AttributedText.h"
#include "Dispatch.h"
#include "ElidedLabel.h"
#include "Formatting.h"
#include "NumberFormatter.h"
#include "PriceAdjuster.h"
#include "QuoteProvider.h"
#include "QuoteChartView.h"
#include "QuoteQuery.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>

#include <algorithm>

namespace quorvel {

namespace {

constexpr int kChartWidth = 64;
constexpr int kChartHeight = 32;

// An emphasized row shows the change as plain text, so the label's highlighted foreground role
// colours it; otherwise the HTML of the attributed text keeps the sign's colour.
void showChange(QLabel* field, const AttributedText& text, bool emphasized)
{
    if (emphasized) {
        field->setTextFormat(Qt::PlainText);
        field->setText(text.string());
    } else {
        field->setTextFormat(Qt::RichText);
        field->setText(text.toHtml());
    }
}

} // namespace

EquitySourceTableCellView::EquitySourceTableCellView(QWidget* parent) : QWidget(parent)
{
    m_symbolField = new QLabel(this);
    m_nameField = new ElidedLabel(this);
    m_priceField = new QLabel(this);
    m_changeField = new QLabel(this);
    m_quoteChartView = new QuoteChartView(this);
    m_quoteChartView->setMode(QuoteChartView::Mode::thumbnail);
    m_quoteChartView->setFixedSize(kChartWidth, kChartHeight);
    QFont symbolFont = m_symbolField->font();
    symbolFont.setWeight(Formatting::mediumWeight());
    m_symbolField->setFont(symbolFont);
    // Against the chart whichever way the figures run.
    m_priceField->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    m_changeField->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);

    // Symbol and price, then the change, each beside the chart, which keeps its place at the right end of
    // every row; the name has the row's whole width below them.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setVerticalSpacing(0);
    layout->setHorizontalSpacing(6);
    layout->addWidget(m_symbolField, 0, 0);
    layout->addWidget(m_priceField, 0, 1);
    layout->addWidget(m_changeField, 1, 0, 1, 2);
    // The chart spans rows 0 and 1 in column 2, so symbol, price and change sit to its left while
    // column 0 takes the spare width.
    layout->addWidget(m_quoteChartView, 0, 2, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_nameField, 2, 0, 1, 3);
    layout->setColumnStretch(0, 1);
    applyBackgroundStyle();
}

// The two text lines beside the chart take their own height or the chart's, whichever is taller,
// then the name line and the 2 + 2 pixel margins: with 16-pixel lines, max(32, 32) + 16 + 4 = 52.
int EquitySourceTableCellView::preferredHeight(const QFont& font)
{
    const QFontMetrics metrics(font);
    return std::max(2 * metrics.height(), kChartHeight) + metrics.height() + 4;
}

void EquitySourceTableCellView::applyBackgroundStyle()
{
    const bool emphasized = m_backgroundStyle == BackgroundStyle::emphasized;
    for (QLabel* field : {m_symbolField, m_priceField, m_changeField})
        field->setForegroundRole(emphasized ? QPalette::HighlightedText : QPalette::WindowText);
    // On a normal row the name takes the palette's placeholder colour rather than the window text
    // of the other labels.
    m_nameField->setForegroundRole(emphasized ? QPalette::HighlightedText : QPalette::PlaceholderText);
}

void EquitySourceTableCellView::setObjectValue(const std::shared_ptr<EquityInfo>& equity)
{
    m_equity = equity;
    // Reset first so a null equity leaves no formatter, and refreshChange then shows no price.
    m_currencyFormatter.reset();
    if (equity)
        makeCurrencyFormatter(equity->currency());
    refresh();
}

void EquitySourceTableCellView::makeCurrencyFormatter(const Currency& currency)
{
    // Minor units of the currency up to 5 fraction digits, switched from accounting to plain
    // currency style; the recorded currency lets refreshChange notice when the equity's currency
    // changes.
    auto formatter = DecimalNumberFormatter::currencyAccounting(currency.code, currency.minorUnits, 5);
    formatter.setNumberStyle(NumberFormatter::Style::currency);
    m_currencyFormatter = std::move(formatter);
    m_formatterCurrency = currency;
}

void EquitySourceTableCellView::setBackgroundStyle(BackgroundStyle style)
{
    m_backgroundStyle = style;
    applyBackgroundStyle();
    refreshChange();
}

void EquitySourceTableCellView::refresh()
{
    const auto equity = m_equity.lock();
    const auto provider = equity ? equity->quoteProvider().lock() : nullptr;
    // An expired equity, or one whose provider is gone, empties the symbol, name, price and chart,
    // and no fetch starts.
    if (!equity || !provider) {
        m_symbolField->clear();
        m_nameField->clear();
        m_priceField->clear();
        m_quoteChartView->clear();
        return;
    }
    m_symbolField->setText(equity->symbol());
    m_nameField->setText(equity->name().value_or(QString()));
    refreshChange();

    // The current trading period's quotes bring the change up to date and draw the thumbnail chart. A late
    // answer for an equity the cell no longer shows is dropped.
    const QuoteQuery query = QuoteQuery::currentPeriod(equity, true);
    // Counts every fetch started, whether or not its answer ever arrives.
    ++m_fetchCount;
    QPointer<EquitySourceTableCellView> weakSelf(this);
    std::weak_ptr<EquityInfo> weakEquity = equity;
    provider->fetchQuotes(query, std::make_shared<PriceAdjuster>(provider),
                          [weakSelf, weakEquity, query](Result<QuoteFetchResult> result) {
                              // The completion only moves the quotes out of the result; the widget
                              // is touched only once the main queue runs the inner block.
                              std::optional<std::vector<Quote>> quotes;
                              if (result.isSuccess())
                                  quotes = std::move(result.value().quotes);
                              DispatchQueue::mainQueue()->async([weakSelf, weakEquity, query, quotes] {
                                  // An answer is dropped when the cell was destroyed or now holds
                                  // another equity than the one fetched for.
                                  if (!weakSelf || weakSelf->m_equity.lock() != weakEquity.lock())
                                      return;
                                  if (quotes) {
                                      weakSelf->refreshChange();
                                      weakSelf->m_quoteChartView->displayQuotes(*quotes, query);
                                  } else {
                                      // A failed fetch clears the chart but leaves the price and
                                      // change as last shown.
                                      weakSelf->m_quoteChartView->clear();
                                  }
                              });
                          });
}

void EquitySourceTableCellView::refreshChange()
{
    const auto equity = m_equity.lock();
    if (!equity) {
        m_changeField->clear();
        return;
    }
    // The price and its change are read together: answers refresh the equity's price between two reads, and
    // a change beside a price of another moment would not be that price's.
    const std::optional<Decimal> recentPrice = equity->recentPrice();
    // Only a row that already has a formatter rebuilds it, and only when the equity's currency
    // differs from the one it was made for.
    if (const Currency currency = equity->currency(); m_currencyFormatter && currency != m_formatterCurrency)
        makeCurrencyFormatter(currency); // the equity was described since the row was set
    std::optional<QString> price;
    // displayedPrice turns a machine-printed single-precision figure into its shortest text before
    // formatting; without a formatter or a recent price the field is emptied.
    if (m_currencyFormatter && recentPrice)
        price = m_currencyFormatter->stringFromNumber(Formatting::displayedPrice(*recentPrice));
    m_priceField->setText(price.value_or(QString()));
    showChange(m_changeField, Formatting::attributedPriceChange(*equity, equity->previousClosePrice(), recentPrice),
               m_backgroundStyle == BackgroundStyle::emphasized);
}

} // namespace quorvel
