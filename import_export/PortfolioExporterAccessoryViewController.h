#pragma once

#include "DateFormatAccessoryControls.h"
#include "PortfolioExporter.h"

#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;

namespace quorvel {

// The portfolio exporters' options in the field set-up sheet: short or custom date format, the custom
// format, accounting style for negative numbers, the thousands separator and the currency symbol. It keeps
// no settings of its own: every read and write goes to the exporter that owns it. Main thread only.
class PortfolioExporterAccessoryViewController : public QWidget {
    Q_OBJECT
public:
    explicit PortfolioExporterAccessoryViewController(QWidget* parent = nullptr);

    // Makes the exporters' accessories from now on (an exporter asks for its accessory on first use).
    static void installAsExporterAccessory();

    QRadioButton* dateFormatDefaultButton() const { return m_dateFormat->builtInButton(); }
    QRadioButton* dateFormatCustomButton() const { return m_dateFormat->customButton(); }
    QLineEdit* dateFormatCustomTextField() const { return m_dateFormat->customTextField(); }
    QCheckBox* accountingStyleCheckboxButton() const { return m_accountingStyleCheckboxButton; }
    QCheckBox* thousandSeparatorCheckboxButton() const { return m_thousandSeparatorCheckboxButton; }
    QCheckBox* currencySymbolCheckboxButton() const { return m_currencySymbolCheckboxButton; }

    // The exporter that owns this accessory; cleared when the exporter lets it go.
    PortfolioExporter* portfolioExporter = nullptr;

    // The exporter's configuration; none without an exporter.
    std::optional<PortfolioExporter::Configuration> configuration() const;
    // Stores the value into the exporter (nothing without one) and refreshes the controls.
    void setConfiguration(const PortfolioExporter::Configuration& configuration);

    void updateControls();

private:
    void setUseDateFormatString(bool use);
    void setDateFormatString(const QString& pattern);
    void setNegativeNumbersAccountingStyle(bool on);
    void setIncludeThousandsSeparator(bool on);
    void setIncludeCurrencySymbol(bool on);
    void modifyConfiguration(const std::function<void(PortfolioExporter::Configuration&)>& change);

    DateFormatAccessoryControls* m_dateFormat;
    QCheckBox* m_accountingStyleCheckboxButton;
    QCheckBox* m_thousandSeparatorCheckboxButton;
    QCheckBox* m_currencySymbolCheckboxButton;
};

} // namespace quorvel
