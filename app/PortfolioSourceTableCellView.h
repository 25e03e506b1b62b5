#pragma once

#include "Portfolio.h"

#include <memory>

#include <QWidget>

class QLabel;

namespace quorvel {

// A portfolio row: name, market value and total gain, from the portfolio manager's valuation. It holds the
// portfolio weakly and reads it again on every setObjectValue(). A portfolio that cannot be valued shows a
// warning sign in place of its value. Main thread only.
class PortfolioSourceTableCellView : public QWidget {
public:
    enum class BackgroundStyle { normal, emphasized };

    explicit PortfolioSourceTableCellView(QWidget* parent = nullptr);

    std::shared_ptr<Portfolio> objectValue() const { return m_portfolio.lock(); }
    void setObjectValue(const std::shared_ptr<Portfolio>& portfolio);

    BackgroundStyle backgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundStyle(BackgroundStyle style);

    virtual void refresh();
    virtual void refreshValue();

    QLabel* nameField() const { return m_nameField; }
    QLabel* valueField() const { return m_valueField; }
    QLabel* changeField() const { return m_changeField; }

private:
    QLabel* m_nameField = nullptr;
    QLabel* m_valueField = nullptr;
    QLabel* m_changeField = nullptr;
    std::weak_ptr<Portfolio> m_portfolio;
    BackgroundStyle m_backgroundStyle = BackgroundStyle::normal;
};

} // namespace quorvel
