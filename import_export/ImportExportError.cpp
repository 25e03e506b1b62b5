/*
 * Builds the three kinds of import and export error and turns them into text the user reads. The
 * description is worked out once in the constructor and kept as the what() string. A broker error
 * takes its description and its recovery suggestion from the exception it wraps.
 */
#include "ImportExportError.h"

#include "PortfolioManagerError.h"

namespace quorvel {

ImportExportError::ImportExportError(Case errorCase) : m_case(std::move(errorCase))
{
    m_what = errorDescription().toStdString();
}

ImportExportError ImportExportError::inconsistentColumnLayout(int64_t row, int64_t haveColumns, int64_t expectedColumns)
{
    return ImportExportError(InconsistentColumnLayout{row, haveColumns, expectedColumns});
}

ImportExportError ImportExportError::brokerImportError(std::exception_ptr underlyingError, int64_t row)
{
    return ImportExportError(BrokerImportError{std::move(underlyingError), row});
}

ImportExportError ImportExportError::internalMisconfiguration()
{
    return ImportExportError(InternalMisconfiguration{});
}

QString ImportExportError::errorDescription() const
{
    // Rows are stored from zero and shown from one: row 4 with 3 columns where 5 were expected
    // reads "Row 5 has 3 columns but 5 were expected."
    if (const auto* layout = as<InconsistentColumnLayout>())
        return QStringLiteral("Row %1 has %2 columns but %3 were expected.")
            .arg(layout->row + 1)
            .arg(layout->haveColumns)
            .arg(layout->expectedColumns);
    if (const auto* broker = as<BrokerImportError>())
        return QStringLiteral("Problem on line %1: ").arg(broker->row + 1) +
               localizedDescription(broker->underlyingError);
    return QStringLiteral("Internal misconfiguration.");
}

std::optional<QString> ImportExportError::recoverySuggestion() const
{
    // Only broker errors carry a suggestion, and it is the one of the wrapped error.
    if (const auto* broker = as<BrokerImportError>())
        return recoverySuggestion(broker->underlyingError);
    return std::nullopt;
}

// Recovery is always declined, whichever option is chosen.
bool ImportExportError::attemptRecovery(int) const
{
    return false;
}

QString ImportExportError::localizedDescription(const std::exception_ptr& error)
{
    // A null pointer gives empty text. Any std::exception is described through describeError, and
    // anything else gets the generic sentence below.
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describeError(e);
    } catch (...) {
    }
    return QStringLiteral("The operation couldn’t be completed.");
}

std::optional<QString> ImportExportError::recoverySuggestion(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        // Only these two error types carry suggestions. The ImportExportError branch unwraps a
        // broker error that wraps another one.
        std::rethrow_exception(error);
    } catch (const ImportExportError& e) {
        return e.recoverySuggestion();
    } catch (const PortfolioManagerError& e) {
        return e.recoverySuggestion();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace quorvel
