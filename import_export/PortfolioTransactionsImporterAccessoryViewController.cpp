#include "PortfolioTransactionsImporterAccessoryViewController.h"

#include "Currency.h"
#include "PortfolioAsset.h"
#include "WeakCall.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>

#include <algorithm>
#include <vector>

namespace quorvel {

PortfolioTransactionsImporterAccessoryViewController::PortfolioTransactionsImporterAccessoryViewController(
    QWidget* parent)
    : QWidget(parent), m_dateFormatAutomaticButton(new QRadioButton(tr("Automatic"), this)),
      m_dateFormatCustomButton(new QRadioButton(tr("Custom:"), this)), m_dateFormatCustomTextField(new QLineEdit(this)),
      m_defaultCurrencyPopUpButton(new QComboBox(this))
{
    auto* group = new QButtonGroup(this);
    group->addButton(m_dateFormatAutomaticButton);
    group->addButton(m_dateFormatCustomButton);

    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(m_dateFormatAutomaticButton);
    dateRow->addWidget(m_dateFormatCustomButton);
    dateRow->addWidget(m_dateFormatCustomTextField, 1);
    auto* layout = new QFormLayout(this);
    layout->addRow(tr("Date format:"), dateRow);
    layout->addRow(tr("Default currency:"), m_defaultCurrencyPopUpButton);

    for (QRadioButton* button : {m_dateFormatAutomaticButton, m_dateFormatCustomButton})
        connect(button, &QRadioButton::clicked, this, [this, button] { controlAction(button); });
    connect(m_dateFormatCustomTextField, &QLineEdit::editingFinished, this,
            [this] { controlAction(m_dateFormatCustomTextField); });
    connect(m_defaultCurrencyPopUpButton, &QComboBox::activated, this,
            [this] { controlAction(m_defaultCurrencyPopUpButton); });

    // The currencies in ascending code order, each titled like its cash asset.
    std::vector<Currency> currencies;
    for (const auto& [code, currency] : Currency::allCurrenciesByCode())
        currencies.push_back(currency);
    std::sort(currencies.begin(), currencies.end(),
              [](const Currency& a, const Currency& b) { return a.code < b.code; });
    m_defaultCurrencyPopUpButton->clear();
    for (const Currency& currency : currencies)
        m_defaultCurrencyPopUpButton->addItem(PortfolioAsset::cash(currency).attributedTitle().plainText(),
                                              currency.code);
    updateControls();
}

void PortfolioTransactionsImporterAccessoryViewController::installAsImporterAccessory()
{
    PortfolioTransactionsImporter::setAccessoryFactory(
        [](const std::shared_ptr<PortfolioTransactionsImporter>& importer) -> QWidget* {
            auto* accessory = new PortfolioTransactionsImporterAccessoryViewController;
            accessory->transactionsImporter = importer;
            QPointer<PortfolioTransactionsImporterAccessoryViewController> weakAccessory(accessory);
            importer->accessoryConfigurationRefresh = [weakAccessory] {
                if (weakAccessory)
                    weakAccessory->updateControls();
            };
            accessory->updateControls();
            return accessory;
        });
}

std::optional<PortfolioTransactionsImporter::Configuration>
PortfolioTransactionsImporterAccessoryViewController::configuration() const
{
    return callIfAlive(transactionsImporter, &PortfolioTransactionsImporter::configuration);
}

void PortfolioTransactionsImporterAccessoryViewController::setConfiguration(
    const PortfolioTransactionsImporter::Configuration& configuration)
{
    if (callIfAlive(transactionsImporter, &PortfolioTransactionsImporter::setConfiguration, configuration))
        updateControls();
}

void PortfolioTransactionsImporterAccessoryViewController::modifyConfiguration(
    const std::function<void(PortfolioTransactionsImporter::Configuration&)>& change)
{
    auto current = configuration();
    if (!current)
        return;
    change(*current);
    setConfiguration(*current);
}

void PortfolioTransactionsImporterAccessoryViewController::controlAction(QObject* sender)
{
    using Configuration = PortfolioTransactionsImporter::Configuration;
    if (sender == m_dateFormatAutomaticButton) {
        modifyConfiguration([](Configuration& c) { c.useDateFormatString = false; });
    } else if (sender == m_dateFormatCustomButton) {
        modifyConfiguration([](Configuration& c) { c.useDateFormatString = true; });
    } else if (sender == m_dateFormatCustomTextField) {
        const QString text = m_dateFormatCustomTextField->text();
        modifyConfiguration([text](Configuration& c) { c.dateFormatString = text; });
    } else if (sender == m_defaultCurrencyPopUpButton) {
        const QVariant represented = m_defaultCurrencyPopUpButton->currentData();
        std::optional<QString> code;
        if (m_defaultCurrencyPopUpButton->currentIndex() >= 0 && represented.typeId() == QMetaType::QString &&
            Currency::byCode(represented.toString()))
            code = represented.toString();
        modifyConfiguration([code](Configuration& c) { c.defaultCurrencyCode = code; });
    }
}

void PortfolioTransactionsImporterAccessoryViewController::updateControls()
{
    const auto current = configuration();
    if (!current)
        return;
    m_dateFormatAutomaticButton->setChecked(!current->useDateFormatString);
    m_dateFormatCustomButton->setChecked(current->useDateFormatString);
    m_dateFormatCustomTextField->setEnabled(current->useDateFormatString);
    if (m_dateFormatCustomTextField->text() != current->dateFormatString)
        m_dateFormatCustomTextField->setText(current->dateFormatString);
    if (current->defaultCurrencyCode && Currency::byCode(*current->defaultCurrencyCode)) {
        const int index = m_defaultCurrencyPopUpButton->findData(*current->defaultCurrencyCode);
        if (index >= 0)
            m_defaultCurrencyPopUpButton->setCurrentIndex(index);
    }
}

} // namespace quorvel
