#include "PortfolioSourceTableCellView.h"

#include "AttributedText.h"
#include "Formatting.h"
#include "PortfolioManager.h"

#include <QGridLayout>
#include <QLabel>

namespace quorvel {

PortfolioSourceTableCellView::PortfolioSourceTableCellView(QWidget* parent) : QWidget(parent)
{
    m_nameField = new QLabel(this);
    m_valueField = new QLabel(this);
    m_changeField = new QLabel(this);
    QFont nameFont = m_nameField->font();
    nameFont.setWeight(QFont::Medium);
    m_nameField->setFont(nameFont);
    // Long names give way to the numbers.
    m_nameField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_nameField->setMinimumWidth(1);
    m_valueField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_changeField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setVerticalSpacing(1);
    layout->addWidget(m_nameField, 0, 0);
    layout->addWidget(m_valueField, 0, 1);
    layout->addWidget(m_changeField, 1, 1);
    layout->setColumnStretch(0, 1);
}

void PortfolioSourceTableCellView::setObjectValue(const std::shared_ptr<Portfolio>& portfolio)
{
    m_portfolio = portfolio;
    refresh();
}

void PortfolioSourceTableCellView::setBackgroundStyle(BackgroundStyle style)
{
    m_backgroundStyle = style;
    refreshValue();
}

void PortfolioSourceTableCellView::refresh()
{
    const auto portfolio = m_portfolio.lock();
    if (!portfolio) {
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
    std::optional<PortfolioManager::Valuation> valuation;
    if (manager) {
        try {
            valuation = manager->valuation(portfolio);
        } catch (const std::exception&) {
            // Shown as the warning sign below; the reason is not.
        }
    }
    if (!valuation) {
        m_valueField->setText(QStringLiteral("\u26A0\uFE0F"));
        m_changeField->clear();
        return;
    }
    m_valueField->setText(Formatting::totalValueString(*valuation));
    const AttributedText gain = Formatting::attributedTotalGain(*valuation);
    if (m_backgroundStyle == BackgroundStyle::emphasized) {
        m_changeField->setTextFormat(Qt::PlainText);
        m_changeField->setText(gain.string());
    } else {
        m_changeField->setTextFormat(Qt::RichText);
        m_changeField->setText(gain.toHtml());
    }
}

} // namespace quorvel
