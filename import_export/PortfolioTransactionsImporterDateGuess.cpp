#include "PortfolioTransactionsImporter.h"

#include <QRegularExpression>

namespace quorvel {

namespace {

// Only ASCII digits that fit 64 bits read; leading zeros are allowed.
std::optional<int64_t> wholeNumber(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    int64_t value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (value > (INT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

void PortfolioTransactionsImporter::accumulateDateSample(const QString& sample, DateAccumulators& accumulators)
{
    static const QRegularExpression runs(QStringLiteral("([\\d\\w]+).+?([\\d\\w]+).+?([\\d\\w]+)"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = runs.match(sample);
    if (!match.hasMatch())
        return;
    for (int position = 0; position < 3; ++position) {
        auto& accumulator = accumulators[static_cast<size_t>(position)];
        if (!accumulator.isNumeric)
            continue;
        if (const auto value = wholeNumber(match.captured(position + 1)))
            accumulator.largest = std::max(accumulator.largest, *value);
        else
            accumulator.isNumeric = false;
    }
}

QString PortfolioTransactionsImporter::guessDateFormat(const QStringList& samples)
{
    DateAccumulators accumulators;
    for (const QString& sample : samples)
        accumulateDateSample(sample, accumulators);
    QStringList letters;
    for (const auto& accumulator : accumulators) {
        if (!accumulator.isNumeric || accumulator.largest <= 12)
            letters.append(QStringLiteral("M"));
        else if (accumulator.largest <= 31)
            letters.append(QStringLiteral("d"));
        else
            letters.append(QStringLiteral("y"));
    }
    return letters.join(u' ');
}

} // namespace quorvel
