#pragma once

#include "DateFormatAccessoryControls.h"
#include "PortfolioTransactionsImporter.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;

namespace quorvel {

// The transactions importer's options in the field set-up sheet: automatic or custom date format, the
// custom format, and the currency of rows that name none. It keeps no settings of its own: every read
// and write goes to the importer that made it. Main thread only.
class PortfolioTransactionsImporterAccessoryViewController : public QWidget {
    Q_OBJECT
public:
    explicit PortfolioTransactionsImporterAccessoryViewController(QWidget* parent = nullptr);

    // Makes the importers' accessories from now on (the importer asks for it on first use).
    static void installAsImporterAccessory();

    QRadioButton* dateFormatAutomaticButton() const { return m_dateFormat->builtInButton(); }
    QRadioButton* dateFormatCustomButton() const { return m_dateFormat->customButton(); }
    QLineEdit* dateFormatCustomTextField() const { return m_dateFormat->customTextField(); }
    QComboBox* defaultCurrencyPopUpButton() const { return m_defaultCurrencyPopUpButton; }

    std::weak_ptr<PortfolioTransactionsImporter> transactionsImporter;

    // The importer's configuration; none without an importer.
    std::optional<PortfolioTransactionsImporter::Configuration> configuration() const;
    // Stores the value into the importer (nothing without one) and refreshes the controls.
    void setConfiguration(const PortfolioTransactionsImporter::Configuration& configuration);

    void updateControls();

private:
    void setUseDateFormatString(bool use);
    void setDateFormatString(const QString& pattern);
    void setDefaultCurrency();
    void modifyConfiguration(const std::function<void(PortfolioTransactionsImporter::Configuration&)>& change);

    DateFormatAccessoryControls* m_dateFormat;
    QComboBox* m_defaultCurrencyPopUpButton;
};

} // namespace quorvel
