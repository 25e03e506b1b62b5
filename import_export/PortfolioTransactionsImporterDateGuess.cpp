#include "PortfolioTransactionsImporter.h"

#include "DateTextFields.h"
#include "ExportDateWriter.h"
#include "LocaleDateStyles.h"

#include <QRegularExpression>
#include <QSet>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <memory>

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

const QRegularExpression& dateRuns()
{
    static const QRegularExpression runs(QStringLiteral("([\\d\\w]+).+?([\\d\\w]+).+?([\\d\\w]+)"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    return runs;
}

// What the samples show at one position of a date.
struct PositionEvidence {
    bool hasName = false; // a month name
    int64_t largest = INT64_MIN;

    void add(const DateTextFields::Field& field)
    {
        if (field.kind == DateTextFields::Field::Kind::monthName) {
            hasName = true;
            return;
        }
        // A number beyond 64 bits can only be a year, as far from any other as a number can be.
        largest = std::max(largest, wholeNumber(field.digits).value_or(INT64_MAX));
    }

    // The letter the largest number gives, as guessDateFormat gives it.
    QChar guessedLetter() const
    {
        if (hasName || largest <= 12)
            return u'M';
        return largest <= 31 ? u'd' : u'y';
    }
};

// The number of pairs of letters that the two orders put the other way round.
int inversions(const QString& order, const QString& reference)
{
    int count = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (reference.indexOf(order[i]) > reference.indexOf(order[j]))
                ++count;
    return count;
}

} // namespace

void PortfolioTransactionsImporter::accumulateDateSample(const QString& sample, DateAccumulators& accumulators)
{
    const QRegularExpressionMatch match = dateRuns().match(sample);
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

QString PortfolioTransactionsImporter::dateFormatForSamples(const QStringList& samples, const QString& preferredOrder,
                                                            bool inPreferredShape)
{
    // The readings of each distinct sample that has three fields, and its text.
    std::vector<std::vector<std::vector<DateTextFields::Field>>> readings;
    QStringList texts;
    {
        const DateTextFields dateFields;
        QSet<QString> seen;
        for (const QString& sample : samples) {
            if (seen.contains(sample))
                continue;
            seen.insert(sample);
            auto ofSample = dateFields.readings(sample);
            std::erase_if(ofSample, [](const auto& reading) { return reading.size() != 3; });
            if (ofSample.empty())
                continue;
            readings.push_back(std::move(ofSample));
            texts.append(sample);
        }
    }
    // An order is its three letters without spaces, in position order. A year written first is followed by its
    // month: a day may stand between them only where the month is written as a name ("2021 15 Mar").
    const auto fits = [](const std::vector<DateTextFields::Field>& reading, const QString& order) {
        if (order == QLatin1String("ydM") && reading[2].kind != DateTextFields::Field::Kind::monthName)
            return false;
        return DateTextFields::fitOrder(reading, order);
    };
    const auto fitsSample = [&](const auto& ofSample, const QString& order) {
        return std::any_of(ofSample.begin(), ofSample.end(), [&](const auto& reading) { return fits(reading, order); });
    };
    const auto fitsEverySample = [&](const QString& order) {
        return std::all_of(readings.begin(), readings.end(),
                           [&](const auto& ofSample) { return fitsSample(ofSample, order); });
    };
    const auto pattern = [](const QString& order) { return QStringList{order[0], order[1], order[2]}.join(u' '); };
    QString reference = QString(preferredOrder).remove(u' ');
    if (!std::is_permutation(reference.begin(), reference.end(), QStringLiteral("dMy").begin()))
        reference = QStringLiteral("Mdy");

    const QStringList orders{"dMy", "dyM", "Mdy", "Myd", "yMd", "ydM"};
    // One date that fits no order the file's other dates share (a slip of the keyboard, "2024-14-05" among
    // year-month-day dates) does not decide how the others read: they settle the order, and the row of that date is
    // refused, naming it. Only one distinct date may be the odd one; where more fit no order, the dates fit none.
    if (!readings.empty() && std::none_of(orders.begin(), orders.end(), fitsEverySample)) {
        std::optional<size_t> odd;
        for (const QString& order : orders) {
            std::vector<size_t> misfits;
            for (size_t index = 0; index < readings.size() && misfits.size() < 2; ++index)
                if (!fitsSample(readings[index], order))
                    misfits.push_back(index);
            if (misfits.size() != 1)
                continue;
            if (odd && *odd != misfits.front())
                throw ImportError(ImportError::Code::dateOrderUndecided);
            odd = misfits.front();
        }
        if (!odd)
            throw ImportError(ImportError::Code::dateOrderUndecided);
        const auto& first = readings[*odd].front().front();
        const bool yearFirst =
            first.kind == DateTextFields::Field::Kind::number && wholeNumber(first.digits).value_or(INT64_MAX) > 31;
        readings.erase(readings.begin() + static_cast<std::ptrdiff_t>(*odd));
        texts.removeAt(static_cast<qsizetype>(*odd));
        // A date alone in its file is read in the order it most likely means, which it then fails.
        if (readings.empty())
            return pattern(yearFirst ? QStringLiteral("yMd") : reference);
    }

    // The order the samples settle, as a pattern; with the readings and texts as they stand when it is called.
    const auto settle = [&]() -> QString {
        std::array<PositionEvidence, 3> evidence; // of each sample's first reading
        for (const auto& ofSample : readings)
            for (size_t position = 0; position < 3; ++position)
                evidence[position].add(ofSample.front()[position]);
        const std::optional<QString> example = texts.isEmpty() ? std::nullopt : std::optional<QString>(texts.front());

        QString guessed;
        for (const PositionEvidence& position : evidence)
            guessed.append(position.guessedLetter());
        if (std::is_permutation(guessed.begin(), guessed.end(), QStringLiteral("dMy").begin()) &&
            fitsEverySample(guessed))
            return pattern(guessed);

        QStringList fitting = orders;
        fitting.removeIf([&](const QString& order) { return !fitsEverySample(order); });
        // A year between the day and the month is read only where nothing else fits.
        QStringList plausible = fitting;
        plausible.removeIf([](const QString& order) { return order[1] == u'y'; });
        if (plausible.isEmpty())
            plausible = fitting;
        if (plausible.isEmpty())
            throw ImportError(ImportError::Code::dateOrderUndecided);
        // A month's name between two numbers ("15-Mar-21", as spreadsheets write it) is read day, month, year, unless
        // the first number cannot be a day ("2021 Mar 15"), when that order does not fit.
        const bool namesBetween = std::all_of(readings.begin(), readings.end(), [](const auto& ofSample) {
            return std::any_of(ofSample.begin(), ofSample.end(), [](const auto& reading) {
                return reading[1].kind == DateTextFields::Field::Kind::monthName;
            });
        });
        if (!readings.empty() && namesBetween && plausible.contains(QStringLiteral("dMy")))
            return pattern(QStringLiteral("dMy"));
        // The user's order tells the day from the month, never where the year stands: numbers up to 31 first and
        // last ("15.01.23") may each be the year, and only the pattern that wrote them knows which. Texts written
        // as the user's own short style writes them, but for the width of their numbers, are that style's.
        const qsizetype yearPosition = plausible.front().indexOf(u'y');
        if (example && std::any_of(plausible.begin(), plausible.end(),
                                   [&](const QString& order) { return order.indexOf(u'y') != yearPosition; })) {
            if (inPreferredShape && plausible.contains(reference))
                return pattern(reference);
            throw ImportError(ImportError::Code::yearPositionUndecided, *example);
        }
        // A year first is followed by the month, in any locale.
        if (example && yearPosition == 0 && plausible.contains(QStringLiteral("yMd")))
            return pattern(QStringLiteral("yMd"));
        std::stable_sort(plausible.begin(), plausible.end(), [&](const QString& a, const QString& b) {
            return inversions(a, reference) < inversions(b, reference);
        });
        return pattern(plausible.front());
    };

    const QString settled = settle();
    // The year is not put elsewhere than the user's order puts it (in the middle or first where it is last, as in
    // "d M y") only because one date forces it: one slip of the keyboard among two-digit years ("45.03.24" among
    // "05.01.24" and "05.02.24" in de_DE) fits the year where the day goes, and would turn every other date round.
    // Where one distinct date alone, with a number of two digits where the year would stand, rules out every order
    // with the year where the user's order has it, the others settle the order without it, and its row is refused,
    // naming it.
    const qsizetype yearPosition = settled.indexOf(u'y');
    if (readings.size() < 2 || yearPosition == pattern(reference).indexOf(u'y'))
        return settled;
    std::optional<size_t> forcing;
    for (const QString& order : orders) {
        if (pattern(order).indexOf(u'y') == yearPosition)
            continue;
        std::vector<size_t> misfits;
        for (size_t index = 0; index < readings.size() && misfits.size() < 2; ++index)
            if (!fitsSample(readings[index], order))
                misfits.push_back(index);
        // Where every date fits the year elsewhere, the order settled was chosen among them; where two rule it out,
        // neither is a slip alone.
        if (misfits.empty())
            return settled;
        if (misfits.size() > 1)
            continue;
        if (forcing && *forcing != misfits.front())
            return settled;
        forcing = misfits.front();
    }
    if (!forcing)
        return settled;
    // A year written in full ("2021-Mar-05") is no slip: it says where the year stands.
    const DateTextFields::Field& year = readings[*forcing].front()[static_cast<size_t>(yearPosition / 2)];
    if (year.kind != DateTextFields::Field::Kind::number || year.digits.size() > 2)
        return settled;
    readings.erase(readings.begin() + static_cast<std::ptrdiff_t>(*forcing));
    texts.removeAt(static_cast<qsizetype>(*forcing));
    // Where the others cannot tell where their year stands either, the file does not say.
    const QString ofOthers = settle();
    return ofOthers.indexOf(u'y') == yearPosition ? settled : ofOthers;
}

void PortfolioTransactionsImporter::settleDateReading(const QStringList& samples, LenientDateFormatter& reader)
{
    const ExportDateWriter shortStyle;
    if (const auto style = LocaleDateStyles::styleOf(samples))
        reader.setDateStyle(*style);
    else if (shortStyle.wroteEvery(samples))
        reader.setDateFormat(shortStyle.pattern());
    else
        reader.setDateFormat(
            dateFormatForSamples(samples, localeDateOrder(), LocaleDateStyles::inShortStyleShape(samples)));
}

QString PortfolioTransactionsImporter::localeDateOrder()
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
    QString order;
    if (const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(format.get())) {
        icu::UnicodeString text;
        simple->toPattern(text);
        const QString written = QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
        bool quoted = false;
        for (const QChar c : written) {
            if (c == u'\'')
                quoted = !quoted;
            if (quoted)
                continue;
            const QChar letter = c == u'L' ? u'M' : c;
            if ((letter == u'd' || letter == u'M' || letter == u'y') && !order.contains(letter))
                order.append(letter);
        }
    }
    if (order.size() != 3)
        return QStringLiteral("M d y");
    return QStringList{order[0], order[1], order[2]}.join(u' ');
}

} // namespace quorvel
