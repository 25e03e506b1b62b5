#include "PortfolioSourceTableCellView.h"

#include "AttributedText.h"
#include "ElidedLabel.h"
#include "Formatting.h"

#include <QGridLayout>
#include <QLabel>

namespace quorvel {

PortfolioSourceTableCellView::PortfolioSourceTableCellView(QWidget* parent) : QWidget(parent)
{
    m_nameField = new ElidedLabel(this);
    m_valueField = new QLabel(this);
    m_changeField = new QLabel(this);
    QFont nameFont = m_nameField->font();
    nameFont.setWeight(Formatting::mediumWeight());
    m_nameField->setFont(nameFont);
    // The value at the row's left edge and the gain at its right, whichever way their texts run: an amount
    // written right to left would otherwise turn its label's alignment around and end beside the other.
    m_valueField->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    m_changeField->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);

    // The name has the row's whole width; the value and the gain share the line below it.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setVerticalSpacing(0);
    layout->setHorizontalSpacing(6);
    layout->addWidget(m_nameField, 0, 0, 1, 2);
    layout->addWidget(m_valueField, 1, 0);
    layout->addWidget(m_changeField, 1, 1);
    layout->setColumnStretch(1, 1);
}

void PortfolioSourceTableCellView::setObjectValue(const std::shared_ptr<Portfolio>& portfolio)
{
    m_portfolio = portfolio;
    refresh();
}

void PortfolioSourceTableCellView::setBackgroundStyle(BackgroundStyle style)
{
    m_backgroundStyle = style;
    // Texts on an emphasized row take the highlight's text colour.
    for (QLabel* field : {m_nameField, m_valueField, m_changeField})
        field->setForegroundRole(style == BackgroundStyle::emphasized ? QPalette::HighlightedText
                                                                      : QPalette::WindowText);
    showValue();
}

void PortfolioSourceTableCellView::refresh()
{
    const auto portfolio = m_portfolio.lock();
    if (!portfolio) {
        m_valuation.reset();
        m_nameField->clear();
        m_valueField->clear();
        m_changeField->clear();
        return;
    }
    m_nameField->setText(portfolio->name);
    refreshValue();
}

void PortfolioSourceTableCellView::refreshValue()
{
    const auto portfolio = m_portfolio.lock();
    const auto manager = portfolio ? portfolio->manager.lock() : nullptr;
    m_valuation.reset();
    if (manager) {
        try {
            m_valuation = manager->valuation(portfolio);
        } catch (const std::exception&) {
            // Shown as the warning sign below; the reason is not.
        }
    }
    showValue();
}

void PortfolioSourceTableCellView::showValue()
{
    if (!m_valuation) {
        m_valueField->setText(QStringLiteral("\u26A0\uFE0F"));
        m_changeField->clear();
        return;
    }
    m_valueField->setText(Formatting::totalValueString(*m_valuation));
    const AttributedText gain = Formatting::attributedTotalGain(*m_valuation);
    if (m_backgroundStyle == BackgroundStyle::emphasized) {
        m_changeField->setTextFormat(Qt::PlainText);
        m_changeField->setText(gain.string());
    } else {
        m_changeField->setTextFormat(Qt::RichText);
        m_changeField->setText(gain.toHtml());
    }
}

} // namespace quorvel
