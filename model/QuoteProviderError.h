/*
 * Declares the single error type of quote providers as a variant of plain case structs. Each
 * struct defaults its equality, so the variant compares both the case and its fields. Static
 * factories build one error per case. Callers can branch on errorCase() or show the text. The
 * error is both a std::exception and a DescribedError. what() and wholeDescription() both give the
 * localized text, what() from a UTF-8 copy kept inside the error.
 */
#pragma once

#include "DescribedError.h"
#include "QuoteQuery.h"

#include <exception>
#include <optional>
#include <string>
#include <variant>

#include <QString>

namespace quorvel {

// The error of every quote provider, with its user-facing text.
class QuoteProviderError : public std::exception, public DescribedError {
public:
    // An empty description makes errorDescription() return nothing, so the generic text is shown
    // instead.
    struct DataInconsistency {
        std::optional<QString> description;
        friend bool operator==(const DataInconsistency&, const DataInconsistency&) = default;
    };
    // Holds the two currency codes as given; errorDescription() puts both into the message.
    struct CurrencyMismatch {
        QString expected;
        QString received;
        friend bool operator==(const CurrencyMismatch&, const CurrencyMismatch&) = default;
    };
    struct UnsupportedCurrency {
        QString code;
        friend bool operator==(const UnsupportedCurrency&, const UnsupportedCurrency&) = default;
    };
    struct UnrecognizedTimeZone {
        QString name;
        friend bool operator==(const UnrecognizedTimeZone&, const UnrecognizedTimeZone&) = default;
    };
    // Holds the adjustment asked for and the one that could not be reached; both are named with
    // QuoteQuery::name() in the message.
    struct UnsupportedPriceAdjustment {
        QuoteQuery::PriceAdjustment from;
        QuoteQuery::PriceAdjustment to;
        friend bool operator==(const UnsupportedPriceAdjustment&, const UnsupportedPriceAdjustment&) = default;
    };
    struct NotAvailable {
        friend bool operator==(const NotAvailable&, const NotAvailable&) = default;
    };
    struct QueryNotSatisfied {
        friend bool operator==(const QueryNotSatisfied&, const QueryNotSatisfied&) = default;
    };
    using Case = std::variant<DataInconsistency, CurrencyMismatch, UnsupportedCurrency, UnrecognizedTimeZone,
                              UnsupportedPriceAdjustment, NotAvailable, QueryNotSatisfied>;

    // Explicit, so a bare case struct does not turn silently into an error.
    explicit QuoteProviderError(Case errorCase);

    static QuoteProviderError dataInconsistency(std::optional<QString> description = std::nullopt);
    static QuoteProviderError currencyMismatch(const QString& expected, const QString& received);
    static QuoteProviderError unsupportedCurrency(const QString& code);
    static QuoteProviderError unrecognizedTimeZone(const QString& name);
    static QuoteProviderError unsupportedPriceAdjustment(QuoteQuery::PriceAdjustment from,
                                                         QuoteQuery::PriceAdjustment to);
    static QuoteProviderError notAvailable();
    static QuoteProviderError queryNotSatisfied();

    // Lets callers branch on the case, for example with std::holds_alternative<NotAvailable>,
    // instead of comparing texts.
    const Case& errorCase() const noexcept { return m_case; }

    // The user-facing text; nothing for a data inconsistency reported without a text.
    std::optional<QString> errorDescription() const;
    // The text to show: the description, or the generic text when there is none.
    QString localizedDescription() const;
    // localizedDescription() in UTF-8.
    const char* what() const noexcept override { return m_what.c_str(); }
    // Gives the same text as what(), but as a QString rather than a UTF-8 copy.
    QString wholeDescription() const override { return localizedDescription(); }

    // The generic text of an error that does not describe itself.
    static QString genericDescription();

    // Only the case is compared; m_what is derived from the case, so two equal cases also carry
    // equal texts.
    friend bool operator==(const QuoteProviderError& a, const QuoteProviderError& b) { return a.m_case == b.m_case; }

private:
    Case m_case;
    // Kept so that what() can return a pointer that stays valid as long as the error does, without
    // allocating in a noexcept call.
    std::string m_what;
};

} // namespace quorvel
