#pragma once

#include "DescribedError.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <variant>

#include <QString>
#include <QStringList>

namespace quorvel {

// The errors of an import or export run. A presented run error offers the single option "Cancel" and
// cannot be recovered from.
class ImportExportError : public std::exception, public DescribedError {
public:
    // A record with another field count than the first. `row` is the index, counted from 0, of the file line
    // on which the record starts (the record's own index where blank lines and quoted line breaks are none).
    struct InconsistentColumnLayout {
        int64_t row = 0;
        int64_t haveColumns = 0;
        int64_t expectedColumns = 0;
    };
    // The broker refused the record starting on line `row` (counted from 0) for the underlying error.
    struct BrokerImportError {
        std::exception_ptr underlyingError;
        int64_t row = 0;
    };
    struct InternalMisconfiguration {};
    using Case = std::variant<InconsistentColumnLayout, BrokerImportError, InternalMisconfiguration>;

    explicit ImportExportError(Case errorCase);

    static ImportExportError inconsistentColumnLayout(int64_t row, int64_t haveColumns, int64_t expectedColumns);
    static ImportExportError brokerImportError(std::exception_ptr underlyingError, int64_t row);
    static ImportExportError internalMisconfiguration();

    const Case& errorCase() const noexcept { return m_case; }
    template <typename T> const T* as() const noexcept { return std::get_if<T>(&m_case); }

    // "Row 1 has 3 columns but 4 were expected.", "Problem on line 5: …", "Internal misconfiguration."
    QString errorDescription() const;
    // For a broker error, the underlying error's suggestion; none otherwise.
    std::optional<QString> recoverySuggestion() const;
    // "Cancel".
    QStringList recoveryOptions() const { return {QStringLiteral("Cancel")}; }
    // Always false: a run error cannot be recovered from.
    bool attemptRecovery(int optionIndex) const;

    const char* what() const noexcept override { return m_what.c_str(); }
    QString wholeDescription() const override { return errorDescription(); }

    // The text a user reads for any error the run may meet: the area's own description where the error
    // type has one, else what() read as UTF-8.
    static QString localizedDescription(const std::exception_ptr& error);
    // The recovery suggestion of the error types that give one; none for the others.
    static std::optional<QString> recoverySuggestion(const std::exception_ptr& error);

private:
    Case m_case;
    std::string m_what;
};

} // namespace quorvel
