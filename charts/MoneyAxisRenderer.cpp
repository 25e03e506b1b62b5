#include "MoneyAxisRenderer.h"

#include "ChartAxis.h"

#include <unicode/numberformatter.h>

#include <cmath>

namespace quorvel {

namespace {

struct Scale {
    double factor;
    int fractionDigits;
};

// Chosen by the magnitude of the axis maximum alone; below 1,000 (and for NaN) the amounts are unscaled.
Scale scaleFor(double maximum)
{
    const double magnitude = std::abs(maximum);
    if (magnitude >= 1e12)
        return {1e12, 1};
    if (magnitude >= 1e9)
        return {1e9, 1};
    if (magnitude >= 1e6)
        return {1e6, 1};
    if (magnitude >= 1e3)
        return {1e3, 1};
    return {1, 2};
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// What the locale's short compact notation writes before and after a number of the scale: "" and "K" for a
// thousand in en_US, "" and " هزار" in fa_IR, "" and " ألف" in ar_SA; both empty when the scale is 1 or the
// locale has no such word. The word belongs to the number: it goes between the number and the currency.
std::pair<QString, QString> compactAffixes(double factor, const QString& localeId)
{
    if (factor == 1)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const icu::number::FormattedNumber formatted =
        icu::number::NumberFormatter::withLocale(icu::Locale(localeId.toLatin1().constData()))
            .notation(icu::number::Notation::compactShort())
            .precision(icu::number::Precision::integer())
            .formatDouble(factor, status);
    const icu::UnicodeString text = formatted.toString(status);
    icu::ConstrainedFieldPosition position;
    position.constrainField(UFIELD_CATEGORY_NUMBER, UNUM_INTEGER_FIELD);
    if (U_FAILURE(status) || !formatted.nextPosition(position, status) || U_FAILURE(status))
        return {};
    const QString whole = fromIcu(text);
    return {whole.left(position.getStart()), whole.mid(position.getLimit())};
}

} // namespace

std::shared_ptr<MoneyAxisRenderer> MoneyAxisRenderer::create(CombinedChartView& chart,
                                                             CombinedChartView::AxisDependency dependency)
{
    std::shared_ptr<MoneyAxisRenderer> renderer(new MoneyAxisRenderer(chart.axis(dependency)));
    chart.axis(dependency).setValueFormatter(renderer);
    return renderer;
}

void MoneyAxisRenderer::setCurrencyFormatter(const DecimalNumberFormatter& formatter)
{
    m_currencyFormatter = formatter;
    m_positivePrefix = formatter.positivePrefix();
    m_negativePrefix = formatter.negativePrefix();
    m_positiveSuffix = formatter.positiveSuffix();
    m_negativeSuffix = formatter.negativeSuffix();
}

void MoneyAxisRenderer::computeAxis(double minimum, double maximum)
{
    const Scale scale = scaleFor(maximum);
    axis().setGranularity(scale.factor / std::pow(10.0, scale.fractionDigits));
    YAxisRenderer::computeAxis(minimum, maximum);
    // The scale's word as the locale writes it, so that its digits and its word read as one figure.
    const auto [before, after] = compactAffixes(scale.factor, m_currencyFormatter.locale());
    m_currencyFormatter.setMultiplier(Decimal(1) / Decimal::fromDouble(scale.factor));
    m_currencyFormatter.setMinimumFractionDigits(scale.fractionDigits);
    m_currencyFormatter.setMaximumFractionDigits(scale.fractionDigits);
    if (!before.isEmpty() || m_currencyFormatter.positivePrefix() != m_positivePrefix) {
        m_currencyFormatter.setPositivePrefix(m_positivePrefix + before);
        m_currencyFormatter.setNegativePrefix(m_negativePrefix + before);
    }
    m_currencyFormatter.setPositiveSuffix(after + m_positiveSuffix);
    m_currencyFormatter.setNegativeSuffix(after + m_negativeSuffix);
}

QString MoneyAxisRenderer::stringForValue(double value, const ChartAxis&)
{
    const Decimal number = Decimal::fromDouble(value);
    return m_currencyFormatter.stringFromNumber(number).value_or(QString::fromStdString(number.toStdString()));
}

} // namespace quorvel
