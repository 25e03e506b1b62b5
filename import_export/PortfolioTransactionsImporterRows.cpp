#include "PortfolioTransactionsImporter.h"

#include "Currency.h"
#include "DecimalNumberFormatter.h"
#include "CurrencyAmount.h"
#include "Dispatch.h"
#include "EquityInfo.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "QuoteProvider.h"
#include "QuotedText.h"
#include "RecordableYears.h"
#include "SymbolText.h"

#include <QRegularExpression>

#include <algorithm>

namespace quorvel {

namespace {

using Field = PortfolioTransactionsImportField;
using Kind = BasicTransaction::Kind;
using YieldType = Kind::Yield::YieldType;
using ImportError = PortfolioTransactionsImporter::ImportError;

// What a type text decides.
enum class Rule {
    purchase,
    sale,
    transfer,
    deposit,
    withdrawal,
    split,
    dividend,
    capitalGainsDividend,
    reinvestedDistribution,
    returnOfCapital,
    journaledShares,
    cashAdjustment,
    credit,
    charge,
};

bool isOneOf(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (text == QLatin1String(word))
            return true;
    return false;
}

// The first rule, top to bottom, that the lower-cased type text meets.
std::optional<Rule> ruleForType(const QString& type)
{
    static const QRegularExpression capitalGains(QStringLiteral("cap.*\\s+gain.*\\s+div.*"),
                                                 QRegularExpression::CaseInsensitiveOption |
                                                     QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression journal(QStringLiteral("journal\\.*"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    if (isOneOf(type, {"buy", "bought"}))
        return Rule::purchase;
    if (isOneOf(type, {"sell", "sold"}))
        return Rule::sale;
    if (type == QLatin1String("transfer"))
        return Rule::transfer;
    if (isOneOf(type, {"deposit", "cash in", "transfer in"}))
        return Rule::deposit;
    if (isOneOf(type, {"withdraw", "withdrawal", "cash out", "transfer out"}))
        return Rule::withdrawal;
    if (type.startsWith(QLatin1String("split")) || type.startsWith(QLatin1String("consolidation")))
        return Rule::split;
    if (isOneOf(type, {"dividend", "distribution"}))
        return Rule::dividend;
    if (capitalGains.match(type).hasMatch())
        return Rule::capitalGainsDividend;
    if (type.startsWith(QLatin1String("reinvested")))
        return Rule::reinvestedDistribution;
    if (isOneOf(type, {"return of capital", "roc", "capital return"}))
        return Rule::returnOfCapital;
    if (journal.match(type).hasMatch())
        return Rule::journaledShares;
    if (isOneOf(type, {"cash adjustment", "interest"}))
        return Rule::cashAdjustment;
    if (isOneOf(type, {"credit", "referral"}))
        return Rule::credit;
    if (isOneOf(type, {"expense", "fees"}))
        return Rule::charge;
    return std::nullopt;
}

Decimal madePositive(const Decimal& value)
{
    return value.abs();
}

Decimal madeNegative(const Decimal& value)
{
    return -value.abs();
}

// The first word of the text, words being separated by white space and line breaks.
QString firstWord(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    qsizetype end = start;
    while (end < text.size() && !text[end].isSpace())
        ++end;
    return text.mid(start, end - start);
}

const QString* entry(const PortfolioTransactionsImporter::Row& row, Field field)
{
    const auto found = row.find(field);
    return found == row.end() ? nullptr : &found->second;
}

} // namespace

std::optional<Decimal> PortfolioTransactionsImporter::number(const Row& row, SchemaField field) const
{
    const QString* text = entry(row, field);
    // An empty cell gives no number: no shares for a trade, an equivalent to be worked out from the rate. An empty
    // cash amount of a transfer or an adjustment, and the cost base added by shares journaled in (as files written
    // without one hold it), read as zero; trades and yields refuse an empty cash amount first (givenCashAmount).
    if (!text || (text->isEmpty() && field != Field::cashAmount && field != Field::costBaseAdded))
        return std::nullopt;
    return numberReadWhole(row, *text, field);
}

std::optional<Decimal> PortfolioTransactionsImporter::numberReadWhole(const Row& row, const QString& text,
                                                                      SchemaField field) const
{
    // Amounts may carry the symbol or code of their own currency: the cash amount the row's, the amounts marked
    // with a dagger the portfolio's. Another currency's, or one beside a share count or a rate, is refused.
    switch (field) {
    case Field::cashAmount:
        m_numberFormatter.setFieldCurrencyCode(transactionCurrency(row).code);
        break;
    case Field::equivalentAmount:
    case Field::costBaseAdded:
        m_numberFormatter.setFieldCurrencyCode(m_portfolio->primaryCurrency.code);
        break;
    default:
        m_numberFormatter.setFieldCurrencyCode(QString());
        break;
    }
    // A number that does not read whole ("0.2" read as 2 where the comma is the decimal mark, "12abc", "€12" for
    // dollars, "--5") or that cannot be held is refused with its cell and why, rather than recorded as another
    // figure; so is text that is no number ("abc", "NaN"), which is written, not missing. A rate that is no number
    // is refused as a rate that is not valid.
    const DecimalNumberFormatter::Reading reading = m_numberFormatter.readDecimal(text);
    const bool written = !text.trimmed().isEmpty() && field != Field::exchangeRate;
    if (((reading.value || written) && !reading.whole) || reading.range != DecimalNumberFormatter::Reading::Range::held)
        throw ImportError::partialNumber(text, columnTitle(field), m_numberFormatter.whyNotWhole(text));
    return reading.value;
}

const LenientDateFormatter::Reading* PortfolioTransactionsImporter::dateReading(const Row& row, SchemaField field) const
{
    const QString* text = entry(row, field);
    if (!text)
        return nullptr;
    // A file lists many rows of one day after another: the reading of the text last read in the column, in the
    // same pattern or style, serves again.
    RecentDate& recent = m_recentDates[field == Field::tradeDate ? 0 : 1];
    const QString pattern = m_dateFormatter.dateFormat();
    const std::optional<DateFormatter::Style> style = m_dateFormatter.dateStyle();
    if (!recent.reading || recent.text != *text || recent.pattern != pattern || recent.style != style)
        recent = {*text, pattern, style, m_dateFormatter.read(*text)};
    return &*recent.reading;
}

std::optional<Date> PortfolioTransactionsImporter::date(const Row& row, SchemaField field) const
{
    const LenientDateFormatter::Reading* found = dateReading(row, field);
    if (!found)
        return std::nullopt;
    const QString& text = *entry(row, field);
    // A date the text plainly means but that cannot be recorded is refused with the text, never read as
    // another day or left out.
    using Reading = LenientDateFormatter::Reading;
    const Reading& reading = *found;
    if (reading.kind == Reading::Kind::none)
        return std::nullopt;
    // Numbers that do not stand as the format expects carry over to a day no one meant: say what was expected.
    if (reading.kind == Reading::Kind::notOfFormat)
        throw notInFormat(text, reading);
    // A text that names no era may mean a day of the locale's calendar or of the Gregorian one: it is not taken for
    // either where both are near today and the locale does not write its years so, or where neither is.
    if (reading.kind == Reading::Kind::nearInBothCalendars)
        throw ImportError(ImportError::Code::dateInTwoCalendars, text);
    if (reading.kind == Reading::Kind::farInBothCalendars)
        throw ImportError::dateFarFromToday(text, reading.nearIn);
    if (!RecordableYears::contain(reading.date))
        throw ImportError(ImportError::Code::dateOutOfRange, text);
    if (reading.kind == Reading::Kind::impossibleDay)
        throw ImportError::impossibleDate(text, m_dateFormatter.dateFormat(),
                                          QStringLiteral("it is day %1 of %2, which has %3 days")
                                              .arg(reading.day)
                                              .arg(reading.month)
                                              .arg(reading.daysInMonth));
    if (reading.kind == Reading::Kind::writtenOtherwise)
        throw ImportError::dateWrittenOtherwise(text, reading.writtenBack);
    return reading.date;
}

PortfolioTransactionsImporter::ImportError
PortfolioTransactionsImporter::notInFormat(const QString& text, const LenientDateFormatter::Reading& reading) const
{
    const QString where = reading.found.isEmpty() ? QStringLiteral("where the text ends")
                                                  : QStringLiteral("where it has “%1”").arg(visibleText(reading.found));
    return ImportError::dateNotInFormat(text, m_dateFormatter.dateFormat(),
                                        QStringLiteral("it expects %1 %2").arg(reading.expected, where));
}

std::shared_ptr<EquityInfo> PortfolioTransactionsImporter::equity(const Row& row) const
{
    const QString* text = entry(row, Field::symbol);
    if (!text)
        return nullptr;
    // The identifier is the first word of the symbol's visible letters in capitals, as the search box offers it and
    // the quote service writes symbols: a cell copied from a web page or a PDF with a zero-width space or in
    // full-width letters names the equity its plain letters name, and "zqrx" the holding of "ZQRX".
    const QString letters = firstWord(symbolText(*text));
    if (letters.isEmpty())
        return nullptr;
    // Letters of another script that pass for Latin ones would book a holding that looks like another.
    if (const QString reason = symbolLookAlikeReason(letters); !reason.isEmpty())
        throw ImportError::lookAlikeSymbol(*text, reason);
    const QString identifier = letters.toUpper();
    // A provider keeps one equity per identifier: each symbol is looked up once per import.
    if (const auto known = m_equitiesByIdentifier.find(identifier); known != m_equitiesByIdentifier.end())
        return known->second;
    const auto manager = m_portfolio->manager.lock();
    if (!manager)
        return nullptr;
    // The provider and its equities live on the main thread.
    std::shared_ptr<EquityInfo> found;
    DispatchQueue::mainQueue()->sync([&] {
        if (const auto& provider = manager->quoteProvider())
            found = provider->equityInfo(identifier);
    });
    if (found)
        m_equitiesByIdentifier.emplace(identifier, found);
    return found;
}

Currency PortfolioTransactionsImporter::namedCurrency(const QString& text) const
{
    // The quote service's pence, cents and agorot are refused rather than booked a hundred times over as pounds.
    if (const auto minor = DecimalNumberFormatter::minorUnitNamedBy(text)) {
        NumberFormatter figures;
        figures.setLocale(m_numberFormatter.locale());
        figures.setMinimumFractionDigits(2);
        figures.setMaximumFractionDigits(2);
        const QString major = figures.stringFromNumber(Decimal::fromString("71.5")).value_or(QStringLiteral("71.50"));
        figures.setMinimumFractionDigits(0);
        figures.setMaximumFractionDigits(0);
        const QString hundredths = figures.stringFromNumber(Decimal(7150)).value_or(QStringLiteral("7150"));
        throw ImportError::minorUnitCurrency(text, m_numberFormatter.currencyTitle(minor->currency), minor->currency,
                                             minor->unit, {hundredths, major});
    }
    auto found = m_currencyCodesByText.find(text);
    if (found == m_currencyCodesByText.end())
        found = m_currencyCodesByText.emplace(text, m_numberFormatter.currenciesNamedBy(text)).first;
    // Past currencies, whose codes the locale data still knows, are not recorded: ISO codes the currencies in use
    // (Currency) do not hold are retired ones.
    QStringList codes = found->second;
    codes.removeIf([](const QString& code) { return !Currency::byCode(code); });
    if (codes.isEmpty()) {
        const QStringList& named = found->second;
        if (!named.isEmpty() && std::all_of(named.begin(), named.end(), DecimalNumberFormatter::isIsoCurrencyCode)) {
            QStringList titles;
            for (const QString& code : named)
                titles.append(m_numberFormatter.currencyTitle(code));
            throw ImportError::retiredCurrency(text, titles.join(QStringLiteral(", ")));
        }
        throw ImportError::unknownCurrency(text, DecimalNumberFormatter::codeInOtherCase(text));
    }
    if (codes.size() > 1) {
        // The portfolio's currency and the region's, where the sign may be either, first; the others in code order.
        // A sign of a few currencies names them all; one many share ("$") names the first few.
        const QString& primary = m_portfolio->primaryCurrency.code;
        const QString regional = m_numberFormatter.localeCurrencyCode();
        for (const QString& first : {regional, primary})
            if (const qsizetype at = codes.indexOf(first); at > 0)
                codes.move(at, 0);
        constexpr qsizetype allNamedUpTo = 6;
        constexpr qsizetype namedOfMany = 3;
        const qsizetype named = codes.size() <= allNamedUpTo ? codes.size() : namedOfMany;
        QStringList titles;
        for (qsizetype i = 0; i < named; ++i)
            titles.append(m_numberFormatter.currencyTitle(codes[i]));
        QString currencies;
        if (codes.size() > named) {
            const qsizetype others = codes.size() - named;
            currencies = QStringLiteral("%1 and %2 %3")
                             .arg(titles.join(QStringLiteral(", ")))
                             .arg(others)
                             .arg(others == 1 ? QStringLiteral("other") : QStringLiteral("others"));
        } else {
            currencies = QStringLiteral("%1 and %2")
                             .arg(titles.mid(0, titles.size() - 1).join(QStringLiteral(", ")), titles.back());
        }
        throw ImportError::ambiguousCurrency(text, currencies, codes.front());
    }
    return *Currency::byCode(codes.front());
}

std::optional<Currency> PortfolioTransactionsImporter::knownCurrency(const Row& row) const
{
    const auto& byCode = Currency::allCurrenciesByCode();
    // Only a cell with nothing written in it takes the default: a currency written in any way is read as a person
    // reads it, or refused, never booked in another currency.
    if (const QString* text = entry(row, Field::cashCurrency))
        if (std::any_of(text->begin(), text->end(),
                        [](QChar c) { return !c.isSpace() && c.category() != QChar::Other_Format; }))
            return namedCurrency(*text);
    if (m_configuration.defaultCurrencyCode)
        if (const auto found = byCode.find(*m_configuration.defaultCurrencyCode); found != byCode.end())
            return found->second;
    return std::nullopt;
}

Currency PortfolioTransactionsImporter::transactionCurrency(const Row& row) const
{
    return knownCurrency(row).value_or(m_portfolio->primaryCurrency);
}

std::optional<Decimal> PortfolioTransactionsImporter::equivalentAmount(const Row& row, SignMode mode,
                                                                       const Decimal& cashAmount) const
{
    if (knownCurrency(row) == m_portfolio->primaryCurrency)
        return std::nullopt;
    const auto signedValue = [mode](const Decimal& value) {
        switch (mode) {
        case SignMode::positive:
            return madePositive(value);
        case SignMode::negative:
            return madeNegative(value);
        case SignMode::unchanged:
            break;
        }
        return value;
    };
    if (const auto equivalent = number(row, Field::equivalentAmount))
        return signedValue(*equivalent);
    const QString* rateText = entry(row, Field::exchangeRate);
    if (!rateText)
        throw ImportError(ImportError::Code::equivalentAmountMissing);
    // A cell with nothing written in it holds no rate at all, rather than a rate that is not valid.
    if (std::none_of(rateText->begin(), rateText->end(),
                     [](QChar c) { return !c.isSpace() && c.category() != QChar::Other_Format; }))
        throw ImportError::emptyCell(ImportError::Code::invalidExchangeRate, columnTitle(Field::exchangeRate));
    const auto rate = numberReadWhole(row, *rateText, Field::exchangeRate);
    if (!rate || rate->isNaN() || rate->isNegative() || rate->isZero())
        throw ImportError(ImportError::Code::invalidExchangeRate, *rateText);
    return (signedValue(cashAmount) * *rate)
        .rounded(static_cast<int>(m_portfolio->primaryCurrency.minorUnits), Decimal::RoundingMode::halfEven);
}

Kind PortfolioTransactionsImporter::convertKind(const Row& row, const QString& type) const
{
    const auto rule = ruleForType(type);
    if (!rule)
        throw ImportError(ImportError::Code::unrecognizedType, type);

    const auto requireEquity = [&] {
        auto found = equity(row);
        if (!found)
            throw ImportError(ImportError::Code::symbolMissing);
        return found;
    };
    const auto require = [&](SchemaField field, ImportError::Code code) {
        const auto value = number(row, field);
        if (!value)
            throw ImportError(code);
        return *value;
    };
    const auto cashAmount = [&] { return require(Field::cashAmount, ImportError::Code::cashAmountMissing); };
    // The cost or proceeds of a trade, and the amount of a yield, are figures of their own: an empty cell gives
    // none rather than zero.
    const auto givenCashAmount = [&] {
        if (const QString* text = entry(row, Field::cashAmount); text && text->isEmpty())
            throw ImportError::emptyCell(ImportError::Code::cashAmountMissing, columnTitle(Field::cashAmount));
        return cashAmount();
    };
    const auto shares = [&] { return require(Field::numberOfShares, ImportError::Code::sharesMissing); };

    switch (*rule) {
    case Rule::purchase:
    case Rule::sale: {
        const bool purchase = *rule == Rule::purchase;
        Kind::Trade trade;
        trade.equity = requireEquity();
        trade.sharesAdded = purchase ? madePositive(shares()) : madeNegative(shares());
        const Decimal given = givenCashAmount();
        const Decimal cash = purchase ? madePositive(given) : madeNegative(given);
        trade.cashDisposed = CurrencyAmount{transactionCurrency(row), cash};
        trade.equivalentCashDisposed =
            equivalentAmount(row, purchase ? SignMode::positive : SignMode::negative, cash).value_or(cash);
        return trade;
    }
    case Rule::transfer:
        return Kind::transfer(CurrencyAmount{transactionCurrency(row), cashAmount()});
    case Rule::deposit:
        return Kind::transfer(CurrencyAmount{transactionCurrency(row), madePositive(cashAmount())});
    case Rule::withdrawal:
        return Kind::transfer(CurrencyAmount{transactionCurrency(row), madeNegative(cashAmount())});
    case Rule::cashAdjustment:
        return Kind::cashAdjustment(CurrencyAmount{transactionCurrency(row), cashAmount()});
    case Rule::credit:
        return Kind::cashAdjustment(CurrencyAmount{transactionCurrency(row), madePositive(cashAmount())});
    case Rule::charge:
        return Kind::cashAdjustment(CurrencyAmount{transactionCurrency(row), madeNegative(cashAmount())});
    case Rule::split: {
        Kind::Split split;
        split.equity = requireEquity();
        split.priorShares = madePositive(shares());
        split.netShares = require(Field::sharesNet, ImportError::Code::sharesMissing);
        return split;
    }
    case Rule::journaledShares: {
        Kind::JournaledShares journaled;
        journaled.equity = requireEquity();
        journaled.sharesAdded = shares();
        journaled.costBaseAdded = number(row, Field::costBaseAdded);
        if (!journaled.costBaseAdded && !journaled.sharesAdded.isNegative())
            throw ImportError(ImportError::Code::costBaseAdjustmentMissing);
        return journaled;
    }
    case Rule::dividend:
    case Rule::capitalGainsDividend:
    case Rule::reinvestedDistribution:
    case Rule::returnOfCapital:
        break;
    }

    Kind::Yield yield;
    yield.type = *rule == Rule::dividend                 ? YieldType::dividend
                 : *rule == Rule::capitalGainsDividend   ? YieldType::capitalGainsDividend
                 : *rule == Rule::reinvestedDistribution ? YieldType::reinvestedDistribution
                                                         : YieldType::returnOfCapital;
    yield.equity = requireEquity();
    if (entry(row, Field::sharesNet))
        yield.netShares = number(row, Field::sharesNet);
    else if (entry(row, Field::numberOfShares))
        yield.netShares = number(row, Field::numberOfShares);
    const Decimal cash = givenCashAmount();
    yield.netAmount = CurrencyAmount{transactionCurrency(row), cash};
    yield.equivalentNetAmount = equivalentAmount(row, SignMode::unchanged, cash).value_or(cash);
    return yield;
}

void PortfolioTransactionsImporter::willImportRows(int64_t count)
{
    m_transactionsToRecord.reserve(m_transactionsToRecord.size() +
                                   static_cast<std::size_t>(std::max<int64_t>(count, 0)));
}

void PortfolioTransactionsImporter::importRow(const Row& row)
{
    auto tradeDate = date(row, Field::tradeDate);
    auto settlementDate = date(row, Field::settlementDate);
    if (!tradeDate && !settlementDate) {
        // A date written that is no day of the format is not missing: say what the format expected in it.
        for (const Field field : {Field::tradeDate, Field::settlementDate})
            if (const auto* reading = dateReading(row, field); reading && !reading->expected.isEmpty())
                throw notInFormat(*entry(row, field), *reading);
        // Nor is one written that reads as no day at all: say how dates were expected.
        for (const Field field : {Field::tradeDate, Field::settlementDate})
            if (const QString* text = entry(row, field); text && !text->trimmed().isEmpty())
                throw ImportError::dateUnread(*text, m_dateFormatter.dateFormat());
        throw ImportError(ImportError::Code::dateMissing);
    }
    if (!tradeDate)
        tradeDate = settlementDate;
    if (!settlementDate)
        settlementDate = tradeDate;

    const QString* typeText = entry(row, Field::type);
    if (!typeText)
        throw ImportError(ImportError::Code::typeMissing);
    Kind kind = convertKind(row, typeText->toLower());

    std::optional<QString> note;
    if (const QString* text = entry(row, Field::note); text && !text->isEmpty())
        note = *text;
    else if (kind.kindCase() == Kind::Case::transfer || kind.kindCase() == Kind::Case::cashAdjustment)
        if (const QString* symbol = entry(row, Field::symbol); symbol && !symbol->isEmpty())
            note = *symbol;

    BasicTransaction record{std::move(kind), *tradeDate, *settlementDate, std::move(note)};
    m_transactionsToRecord.push_back(std::move(record));
}

} // namespace quorvel
