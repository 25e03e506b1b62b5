/*
 * A form of two controls, date format and default currency, that edits a portfolio transactions
 * importer's configuration. installAsImporterAccessory registers a factory that makes one form per
 * importer and points the importer's refresh hook at updateControls. Each user choice goes through
 * modifyConfiguration, which copies the importer's current configuration, changes one field, hands
 * the whole value back and then refreshes the controls. The importer is reached only through a
 * lock or callIfAlive, so once it is gone every edit does nothing.
 */
#include "PortfolioTransactionsImporterAccessoryViewController.h"

#include "Currency.h"
#include "PortfolioAsset.h"
#include "WeakCall.h"

#include <QComboBox>
#include <QFormLayout>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <vector>

namespace quorvel {

PortfolioTransactionsImporterAccessoryViewController::PortfolioTransactionsImporterAccessoryViewController(
    QWidget* parent)
    : QWidget(parent), m_dateFormat(new DateFormatAccessoryControls(tr("Automatic"), this)),
      m_defaultCurrencyPopUpButton(new QComboBox(this))
{
    auto* layout = new QFormLayout(this);
    layout->addRow(tr("Date format:"), m_dateFormat);
    layout->addRow(tr("Default currency:"), m_defaultCurrencyPopUpButton);

    using Self = PortfolioTransactionsImporterAccessoryViewController;
    connect(m_dateFormat, &DateFormatAccessoryControls::useDateFormatStringChosen, this, &Self::setUseDateFormatString);
    connect(m_dateFormat, &DateFormatAccessoryControls::dateFormatStringEdited, this, &Self::setDateFormatString);
    connect(m_defaultCurrencyPopUpButton, &QComboBox::activated, this, &Self::setDefaultCurrency);

    // The currencies in ascending code order, each titled like its cash asset.
    std::vector<Currency> currencies;
    // Item data is the currency code, which setDefaultCurrency reads back and updateControls finds
    // with findData.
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
        [](const std::shared_ptr<PortfolioTransactionsImporter>& importer) -> std::shared_ptr<QWidget> {
            auto* accessory = new PortfolioTransactionsImporterAccessoryViewController;
            accessory->transactionsImporter = importer;
            // The QPointer goes null when the widget is destroyed, so the refresh hook and the
            // deleter do nothing once it is gone.
            QPointer<PortfolioTransactionsImporterAccessoryViewController> weakAccessory(accessory);
            importer->accessoryConfigurationRefresh = [weakAccessory] {
                if (weakAccessory)
                    weakAccessory->updateControls();
            };
            // The constructor's own updateControls ran before transactionsImporter was set and
            // returned early, so the controls are filled only here.
            accessory->updateControls();
            // The sheet that shows the accessory hands it back when it closes; whatever still holds it
            // then, the widget goes with the importer, on the main thread even when the importer's last
            // holder lets go elsewhere.
            return std::shared_ptr<QWidget>(accessory, [weakAccessory](QWidget*) {
                if (!weakAccessory)
                    return;
                // On the widget's own thread it is deleted at once; from another thread
                // deleteLater defers deletion to the widget's thread, where Qt widgets must be
                // destroyed.
                if (weakAccessory->thread() == QThread::currentThread())
                    delete weakAccessory.data();
                else
                    weakAccessory->deleteLater();
            });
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
    // The controls refresh only when callIfAlive reports that it reached a living importer.
    if (callIfAlive(transactionsImporter, &PortfolioTransactionsImporter::setConfiguration, configuration))
        updateControls();
}

void PortfolioTransactionsImporterAccessoryViewController::modifyConfiguration(
    const std::function<void(PortfolioTransactionsImporter::Configuration&)>& change)
{
    // Working on a copy lets setConfiguration compare the whole changed value with the current
    // one; with no importer there is nothing to change.
    auto current = configuration();
    if (!current)
        return;
    change(*current);
    setConfiguration(*current);
}

void PortfolioTransactionsImporterAccessoryViewController::setUseDateFormatString(bool use)
{
    modifyConfiguration([use](PortfolioTransactionsImporter::Configuration& c) { c.useDateFormatString = use; });
}

void PortfolioTransactionsImporterAccessoryViewController::setDateFormatString(const QString& pattern)
{
    modifyConfiguration([pattern](PortfolioTransactionsImporter::Configuration& c) { c.dateFormatString = pattern; });
}

void PortfolioTransactionsImporterAccessoryViewController::setDefaultCurrency()
{
    const QVariant represented = m_defaultCurrencyPopUpButton->currentData();
    std::optional<QString> code;
    // A code is kept only when an item is selected, its data is a string and it names a known
    // currency; otherwise the default currency becomes none.
    if (m_defaultCurrencyPopUpButton->currentIndex() >= 0 && represented.typeId() == QMetaType::QString &&
        Currency::byCode(represented.toString()))
        code = represented.toString();
    modifyConfiguration([code](PortfolioTransactionsImporter::Configuration& c) { c.defaultCurrencyCode = code; });
}

void PortfolioTransactionsImporterAccessoryViewController::updateControls()
{
    const auto importer = transactionsImporter.lock();
    if (!importer)
        return;
    const auto current = importer->configuration();
    m_dateFormat->showFormat(current.useDateFormatString, current.dateFormatString, importer->dateFormatNote());
    // With no default currency, or a code that names no currency, the combo box keeps whatever it
    // showed before rather than being cleared.
    if (current.defaultCurrencyCode && Currency::byCode(*current.defaultCurrencyCode)) {
        const int index = m_defaultCurrencyPopUpButton->findData(*current.defaultCurrencyCode);
        if (index >= 0)
            m_defaultCurrencyPopUpButton->setCurrentIndex(index);
    }
}

} // namespace quorvel
