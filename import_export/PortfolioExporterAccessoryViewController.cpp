/*
 * Builds the options widget of the field set-up sheet and ties it to one portfolio exporter.
 * installAsExporterAccessory registers a factory that makes one widget per exporter, points it
 * back at that exporter and wraps it in an ExporterAccessory, which the exporter owns. Every
 * control edit goes through modifyConfiguration, which copies the exporter's configuration,
 * changes one member and hands the whole value back through setConfiguration, which then refreshes
 * the controls. updateControls copies the exporter's configuration and date-format note into the
 * controls. Once the back pointer is cleared, every read, write and refresh returns early.
 */
#include "PortfolioExporterAccessoryViewController.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The exporter's hold on its accessory: the widget goes with the exporter, and its back reference is
// cleared first.
class ExporterAccessory : public PortfolioExporter::Accessory {
public:
    explicit ExporterAccessory(PortfolioExporterAccessoryViewController* view) : m_view(view) {}
    // Clears the widget's back pointer before deleting it, so any call that still reaches the
    // widget finds no exporter and returns early.
    ~ExporterAccessory() override
    {
        // The QPointer is null if the widget was already destroyed elsewhere, so the widget is
        // never deleted twice.
        if (m_view) {
            m_view->portfolioExporter = nullptr;
            delete m_view.data();
        }
    }
    QWidget* view() override { return m_view; }
    // The argument is ignored: updateControls reads the configuration straight from the exporter.
    void showConfiguration(const PortfolioExporter::Configuration&) override
    {
        if (m_view)
            m_view->updateControls();
    }

private:
    QPointer<PortfolioExporterAccessoryViewController> m_view;
};

} // namespace

PortfolioExporterAccessoryViewController::PortfolioExporterAccessoryViewController(QWidget* parent)
    : QWidget(parent), m_dateFormat(new DateFormatAccessoryControls(tr("Short style"), this)),
      m_accountingStyleCheckboxButton(new QCheckBox(tr("Negative numbers in parentheses"), this)),
      m_thousandSeparatorCheckboxButton(new QCheckBox(tr("Thousands separator"), this)),
      m_currencySymbolCheckboxButton(new QCheckBox(tr("Currency symbol"), this))
{
    auto* numberColumn = new QVBoxLayout;
    numberColumn->addWidget(m_accountingStyleCheckboxButton);
    numberColumn->addWidget(m_thousandSeparatorCheckboxButton);
    numberColumn->addWidget(m_currencySymbolCheckboxButton);
    auto* layout = new QFormLayout(this);
    layout->addRow(tr("Dates:"), m_dateFormat);
    layout->addRow(tr("Numbers:"), numberColumn);

    using Self = PortfolioExporterAccessoryViewController;
    // The checkboxes use clicked, which Qt emits only on user interaction and not on setChecked,
    // so updateControls setting their state does not write back into the exporter.
    connect(m_dateFormat, &DateFormatAccessoryControls::useDateFormatStringChosen, this, &Self::setUseDateFormatString);
    connect(m_dateFormat, &DateFormatAccessoryControls::dateFormatStringEdited, this, &Self::setDateFormatString);
    connect(m_accountingStyleCheckboxButton, &QCheckBox::clicked, this, &Self::setNegativeNumbersAccountingStyle);
    connect(m_thousandSeparatorCheckboxButton, &QCheckBox::clicked, this, &Self::setIncludeThousandsSeparator);
    connect(m_currencySymbolCheckboxButton, &QCheckBox::clicked, this, &Self::setIncludeCurrencySymbol);
}

void PortfolioExporterAccessoryViewController::installAsExporterAccessory()
{
    PortfolioExporter::setAccessoryFactory(
        [](PortfolioExporter& exporter) -> std::unique_ptr<PortfolioExporter::Accessory> {
            // The widget has no parent; the ExporterAccessory returned below deletes it.
            auto* view = new PortfolioExporterAccessoryViewController;
            // Set before updateControls; without it the controls would keep their initial state,
            // because updateControls returns early without an exporter.
            view->portfolioExporter = &exporter;
            view->updateControls();
            return std::make_unique<ExporterAccessory>(view);
        });
}

std::optional<PortfolioExporter::Configuration> PortfolioExporterAccessoryViewController::configuration() const
{
    if (portfolioExporter)
        return portfolioExporter->configuration();
    return std::nullopt;
}

void PortfolioExporterAccessoryViewController::setConfiguration(const PortfolioExporter::Configuration& configuration)
{
    if (!portfolioExporter)
        return;
    // The controls are refreshed from whatever the exporter reports right after the store.
    portfolioExporter->setConfiguration(configuration);
    updateControls();
}

void PortfolioExporterAccessoryViewController::modifyConfiguration(
    const std::function<void(PortfolioExporter::Configuration&)>& change)
{
    // A full copy is edited so a single setter keeps the other members. For example, unticking
    // "Currency symbol" sends a configuration whose includeCurrencySymbol is false and whose other
    // members are the exporter's current values.
    auto current = configuration();
    if (!current)
        return;
    change(*current);
    setConfiguration(*current);
}

void PortfolioExporterAccessoryViewController::setUseDateFormatString(bool use)
{
    modifyConfiguration([use](PortfolioExporter::Configuration& c) { c.useDateFormatString = use; });
}

void PortfolioExporterAccessoryViewController::setDateFormatString(const QString& pattern)
{
    // Each edit of the pattern sends a whole configuration; the exporter decides what becomes of a
    // pattern it does not accept.
    modifyConfiguration([pattern](PortfolioExporter::Configuration& c) { c.dateFormatString = pattern; });
}

void PortfolioExporterAccessoryViewController::setNegativeNumbersAccountingStyle(bool on)
{
    modifyConfiguration([on](PortfolioExporter::Configuration& c) { c.negativeNumbersAccountingStyle = on; });
}

void PortfolioExporterAccessoryViewController::setIncludeThousandsSeparator(bool on)
{
    modifyConfiguration([on](PortfolioExporter::Configuration& c) { c.includeThousandsSeparator = on; });
}

void PortfolioExporterAccessoryViewController::setIncludeCurrencySymbol(bool on)
{
    modifyConfiguration([on](PortfolioExporter::Configuration& c) { c.includeCurrencySymbol = on; });
}

void PortfolioExporterAccessoryViewController::updateControls()
{
    const auto current = configuration();
    if (!current)
        return;
    // The exporter is present here, because current has a value only when it is. Its date-format
    // note is shown alongside so the controls can show what became of a rejected pattern.
    m_dateFormat->showFormat(current->useDateFormatString, current->dateFormatString,
                             portfolioExporter->dateFormatNote());
    m_accountingStyleCheckboxButton->setChecked(current->negativeNumbersAccountingStyle);
    m_thousandSeparatorCheckboxButton->setChecked(current->includeThousandsSeparator);
    m_currencySymbolCheckboxButton->setChecked(current->includeCurrencySymbol);
}

} // namespace quorvel
