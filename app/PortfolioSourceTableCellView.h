#pragma once

#include "Portfolio.h"
#include "PortfolioManager.h"

#include <memory>
#include <optional>

#include <QWidget>

class QLabel;

namespace quorvel {

// A portfolio row: name, market value and total gain, from the portfolio manager's valuation. It holds the
// portfolio weakly and reads it again on every setObjectValue(); a change of emphasis shows the same value in
// the new style, so that the row moves to new recent quotes only when it is told to. A portfolio that cannot be
// valued shows a warning sign in place of its value. Main thread only.
class PortfolioSourceTableCellView : public QWidget {
public:
    enum class BackgroundStyle { normal, emphasized };

    explicit PortfolioSourceTableCellView(QWidget* parent = nullptr);

    std::shared_ptr<Portfolio> objectValue() const { return m_portfolio.lock(); }
    void setObjectValue(const std::shared_ptr<Portfolio>& portfolio);

    BackgroundStyle backgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundStyle(BackgroundStyle style);

    virtual void refresh();
    // Values the portfolio at the recent quotes as they stand now, and shows it.
    virtual void refreshValue();

    QLabel* nameField() const { return m_nameField; }
    QLabel* valueField() const { return m_valueField; }
    QLabel* changeField() const { return m_changeField; }

private:
    // The value of the last refreshValue(), in the current style.
    void showValue();

    QLabel* m_nameField = nullptr;
    QLabel* m_valueField = nullptr;
    QLabel* m_changeField = nullptr;
    std::weak_ptr<Portfolio> m_portfolio;
    std::optional<PortfolioManager::Valuation> m_valuation; // none: cannot be valued
    BackgroundStyle m_backgroundStyle = BackgroundStyle::normal;
};

} // namespace quorvel
