/*
 * Gives the base data source its default behaviour: no rows, no cells, and chart index equal to
 * table row. Also holds the shared helpers that the subclasses use for columns, the dash, percent
 * text and axis labels.
 */
#include "ScenarioDataSource.h"

#include <cmath>

namespace quorvel {

ScenarioDataSource::ScenarioDataSource() = default;

ScenarioDataSource::~ScenarioDataSource() = default;

void ScenarioDataSource::analyze(std::shared_ptr<EquityInfo>, std::vector<Quote>, Decimal, InvestmentStrategy,
                                 Completion)
{
}

void ScenarioDataSource::reset() {}

int ScenarioDataSource::numberOfRows() const
{
    return 0;
}

std::optional<ScenarioDataSource::Cell> ScenarioDataSource::objectValue(const QString&, int) const
{
    return std::nullopt;
}

// No range check: any index, even a negative one, comes back unchanged.
std::optional<int> ScenarioDataSource::tableRowForChartIndex(int index) const
{
    return index;
}

std::optional<int> ScenarioDataSource::chartIndexForTableRow(int row) const
{
    return row;
}

ScenarioDataSource::ColumnSpec ScenarioDataSource::column(const char* ident, const char* title, bool isNumeric,
                                                          int width, int minWidth, int maxWidth)
{
    // Identifier and title are read as Latin-1, so they need to be plain ASCII literals.
    return {QString::fromLatin1(ident), QString::fromLatin1(title), isNumeric, width, minWidth, maxWidth};
}

const QString& ScenarioDataSource::emDash()
{
    static const QString dash(QChar(0x2014));
    return dash;
}

NumberFormatter ScenarioDataSource::makePercentFormatter()
{
    NumberFormatter formatter;
    formatter.setNumberStyle(NumberFormatter::Style::percent);
    formatter.setPositivePrefix(QStringLiteral("+"));
    formatter.setMinimumFractionDigits(2);
    formatter.setMaximumFractionDigits(2);
    // A return too small to show reads "+0.00%", never "-0.00%".
    formatter.setWritesRoundedNegativeAsZero(true);
    return formatter;
}

QString ScenarioDataSource::formatted(const NumberFormatter* formatter, const Decimal& value, const QString& fallback)
{
    // Without a formatter, as before the currency formatter is set, the fallback is shown.
    if (!formatter)
        return fallback;
    return formatter->stringFromNumber(value).value_or(fallback);
}

QString ScenarioDataSource::stringForValue(double value) const
{
    // Values that are not finite, or too large to scale, take the formatter's own text (NaN reads "NaN%").
    const double scaled = value * 10000.0;
    // Truncating value times 10000 gives zero for magnitudes below 0.0001. So 0.00009 gives 0.9
    // and reads as a no-break space and 0.00%, while 0.0441 gives 441 and the formatter's +4.41%.
    // The 9.0e18 bound keeps the cast inside int64_t.
    if (std::isfinite(scaled) && std::fabs(scaled) < 9.0e18 && static_cast<int64_t>(scaled) == 0)
        return QString(QChar(0x00A0)) + QStringLiteral("0.00%");
    const auto formatter = makePercentFormatter();
    const Decimal decimal = Decimal::fromDouble(value);
    return formatter.stringFromNumber(decimal).value_or(decimal.toString());
}

} // namespace quorvel
