/*
 * Builds the wording of refusals of stored data and wraps it in a ledgerInconsistency error. The
 * pieces nest: valueText quotes a cell, whose puts that quote into the problem clause, rowText and
 * portfolioText name the subject, and refusal joins the database, subject and problem into one
 * sentence. Text cells go through the 40-character quote, numbers stay as SQLite gives them, and
 * blobs are described only by their size.
 */
#include "StoredDataRefusal.h"

#include "QuotedText.h"

#include <QLocale>

namespace quorvel::storedData {

namespace {

// The longest stored text a refusal quotes before cutting it.
constexpr qsizetype kQuotedLength = 40;

} // namespace

// A stored text value, cut short: a cell may hold anything.
QString quotedText(const QString& text)
{
    return quorvel::quotedText(text, kQuotedLength);
}

QString valueText(const SQLiteResultSet& row, int column)
{
    using StorageClass = SQLiteResultSet::StorageClass;
    switch (row.storageClassForColumn(column)) {
    case StorageClass::null:
        return QStringLiteral("nothing");
    case StorageClass::integer:
    case StorageClass::real:
        // A number needs no quotes or cutting, so the column's own text form is shown as it
        // stands.
        return *row.textForColumn(column);
    case StorageClass::text:
        return quotedText(*row.textForColumn(column));
    case StorageClass::blob: {
        const auto size = row.bytesForColumn(column)->size();
        // A zero-length blob gets its own words rather than "(a 0-byte blob)".
        return size == 0 ? QStringLiteral("(an empty blob)") : QStringLiteral("(a %1-byte blob)").arg(size);
    }
    }
    return {};
}

QString rowText(const QString& what, std::optional<int64_t> id, const char* table)
{
    if (id)
        return QStringLiteral("%1 (row %2 of %3)").arg(what, QString::number(*id), QLatin1String(table));
    return QStringLiteral("%1 (a row of %2 without an id)").arg(what, QLatin1String(table));
}

QString portfolioText(const QString& name, int64_t id)
{
    // With no name to tell it apart, the portfolio is named by its row id instead.
    if (name.isEmpty())
        return QStringLiteral("the untitled portfolio (row %1 of portfolios)").arg(id);
    // Uses the one-argument quorvel::quotedText, not this namespace's 40-character version.
    return QStringLiteral("the portfolio %1").arg(quorvel::quotedText(name));
}

QString whose(const char* field, const SQLiteResultSet& row, int column, const QString& expected)
{
    // NULL is checked first, so valueText's "nothing" never reaches this sentence.
    if (row.storageClassForColumn(column) == SQLiteResultSet::StorageClass::null)
        return QStringLiteral("whose %1 is missing").arg(QLatin1String(field));
    return QStringLiteral("whose %1 %2 is not %3").arg(QLatin1String(field), valueText(row, column), expected);
}

PortfolioManagerError refusal(const QString& database, const QString& subject, const QString& problem)
{
    // Without a problem the sentence ends at the subject, so no space comes before the period.
    if (problem.isEmpty())
        return PortfolioManagerError::ledgerInconsistency(QStringLiteral("%1 holds %2.").arg(database, subject));
    return PortfolioManagerError::ledgerInconsistency(
        QStringLiteral("%1 holds %2 %3.").arg(database, subject, problem));
}

} // namespace quorvel::storedData
