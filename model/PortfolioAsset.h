#pragma once

#include "Currency.h"
#include "EquityInfo.h"

#include <memory>
#include <optional>
#include <variant>

#include <QString>

namespace quorvel {

// What a holding, a menu item or a combo-box entry stands for: cash in a currency, or an equity.
class PortfolioAsset {
public:
    // A two-part title for menus, combo boxes and table cells: the primary text in a medium-weight font,
    // truncated at the tail when too long; then, when there is one, " · " and the secondary text in the
    // regular weight.
    struct AttributedTitle {
        QString primary;
        std::optional<QString> secondary;

        QString plainText() const; // "USD · US Dollar"
        QString html() const;      // the same as simple rich text, primary part in weight 500
        friend bool operator==(const AttributedTitle&, const AttributedTitle&) = default;
    };

    using Value = std::variant<Currency, std::shared_ptr<EquityInfo>>;

    static PortfolioAsset cash(Currency currency) { return PortfolioAsset(Value(std::move(currency))); }
    static PortfolioAsset equity(std::shared_ptr<EquityInfo> equity)
    {
        return PortfolioAsset(Value(std::move(equity)));
    }

    const Value& value() const noexcept { return m_value; }
    bool isCash() const noexcept { return m_value.index() == 0; }
    // The currency of cash; nothing for an equity.
    std::optional<Currency> currency() const;
    // The equity; null for cash.
    std::shared_ptr<EquityInfo> equityInfo() const;

    // Cash: the code and the currency's name in the user's locale (the code again when the locale has no
    // name). Equity: the symbol and, when known, the name.
    AttributedTitle attributedTitle() const;

    // Same case; cash compares code and number (minor units ignored), equities by the equity rule.
    friend bool operator==(const PortfolioAsset& a, const PortfolioAsset& b);

private:
    explicit PortfolioAsset(Value value) : m_value(std::move(value)) {}
    Value m_value;
};

} // namespace quorvel
