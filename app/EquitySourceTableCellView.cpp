#include "EquitySourceTableCellView.h"

#include "AttributedText.h"
#include "Dispatch.h"
#include "Formatting.h"
#include "NumberFormatter.h"
#include "PriceAdjuster.h"
#include "QuoteProvider.h"
#include "QuoteChartView.h"
#include "QuoteQuery.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>

namespace quorvel {

namespace {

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
    m_nameField = new QLabel(this);
    m_priceField = new QLabel(this);
    m_changeField = new QLabel(this);
    m_quoteChartView = new QuoteChartView(this);
    m_quoteChartView->setMode(QuoteChartView::Mode::thumbnail);
    m_quoteChartView->setFixedSize(64, 40);
    QFont symbolFont = m_symbolField->font();
    symbolFont.setWeight(QFont::Medium);
    m_symbolField->setFont(symbolFont);
    m_nameField->setForegroundRole(QPalette::PlaceholderText);
    m_priceField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_changeField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Long names give way to the numbers.
    m_nameField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_nameField->setMinimumWidth(1);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setVerticalSpacing(1);
    layout->addWidget(m_symbolField, 0, 0);
    layout->addWidget(m_quoteChartView, 0, 1, 2, 1);
    layout->addWidget(m_priceField, 0, 2);
    layout->addWidget(m_nameField, 1, 0);
    layout->addWidget(m_changeField, 1, 2);
    layout->setColumnStretch(0, 1);
}

void EquitySourceTableCellView::setObjectValue(const std::shared_ptr<EquityInfo>& equity)
{
    m_equity = equity;
    m_currencyFormatter.reset();
    if (equity) {
        const Currency currency = equity->currency();
        DecimalNumberFormatter formatter;
        formatter.setCurrencyCode(currency.code);
        formatter.setNumberStyle(NumberFormatter::Style::currencyAccounting);
        formatter.setMinimumFractionDigits(currency.minorUnits);
        formatter.setMaximumFractionDigits(5);
        formatter.setLenient(true);
        formatter.setNumberStyle(NumberFormatter::Style::currency);
        m_currencyFormatter = std::move(formatter);
    }
    refresh();
}

void EquitySourceTableCellView::setBackgroundStyle(BackgroundStyle style)
{
    m_backgroundStyle = style;
    refreshChange();
}

void EquitySourceTableCellView::refresh()
{
    const auto equity = m_equity.lock();
    const auto provider = equity ? equity->quoteProvider().lock() : nullptr;
    if (!equity || !provider) {
        m_symbolField->clear();
        m_nameField->clear();
        m_priceField->clear();
        m_quoteChartView->clear();
        return;
    }
    m_symbolField->setText(equity->symbol());
    m_nameField->setText(equity->name().value_or(QString()));
    std::optional<QString> price;
    if (m_currencyFormatter && equity->recentPrice())
        price = m_currencyFormatter->stringFromNumber(*equity->recentPrice());
    m_priceField->setText(price.value_or(QString()));

    // The current trading period's quotes bring the change up to date and draw the thumbnail chart. A late
    // answer for an equity the cell no longer shows is dropped.
    const QuoteQuery query = QuoteQuery::currentPeriod(equity, true);
    ++m_fetchCount;
    QPointer<EquitySourceTableCellView> weakSelf(this);
    std::weak_ptr<EquityInfo> weakEquity = equity;
    provider->fetchQuotes(query, std::make_shared<PriceAdjuster>(provider),
                          [weakSelf, weakEquity, query](Result<QuoteFetchResult> result) {
                              std::optional<std::vector<Quote>> quotes;
                              if (result.isSuccess())
                                  quotes = std::move(result.value().quotes);
                              DispatchQueue::mainQueue()->async([weakSelf, weakEquity, query, quotes] {
                                  if (!weakSelf || weakSelf->m_equity.lock() != weakEquity.lock())
                                      return;
                                  if (quotes) {
                                      weakSelf->refreshChange();
                                      weakSelf->m_quoteChartView->displayQuotes(*quotes, query);
                                  } else {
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
    showChange(m_changeField,
               Formatting::attributedPriceChange(*equity, equity->previousClosePrice(), equity->recentPrice()),
               m_backgroundStyle == BackgroundStyle::emphasized);
}

} // namespace quorvel
