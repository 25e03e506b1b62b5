// Parsing answers and decoding them into the records of YahooFinanceAPI.
//
// A chart answer of thirty years of daily bars holds some 50,000 numbers, so the parse keeps to a flat tape
// of values (RapidJSON's reader fills it, numbers as their exact text) and the decoders walk it without
// copying; the way to a value is spelled out only when a value breaks the rules. Decoding follows the records
// from the root down and stops at the first member that breaks them, with a JsonError naming its path.
#include "YahooFinanceAPI.h"

#include "JsonError.h"
#include "JsonValue.h"
#include "QuotedText.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace {

// The body read in place, from its first byte to its last and never beyond: past the end it reads NUL,
// which the parser takes for the end of the text. A body cut off inside a multi-byte character thus fails
// the encoding check where it ends instead of letting the check read on past the buffer, as the
// NUL-terminated in-place stream would (it takes a lead byte's continuation bytes unchecked).
class BoundedInsituStream {
public:
    using Ch = char;

    BoundedInsituStream(Ch* begin, Ch* end) : m_head(begin), m_src(begin), m_end(end) {}

    Ch Peek() const { return m_src == m_end ? '\0' : *m_src; }
    Ch Take() { return m_src == m_end ? '\0' : *m_src++; }
    size_t Tell() const { return static_cast<size_t>(m_src - m_head); }

    // Unescaped text is written back behind the reading position. Only the encoding check of a character
    // cut off by the end writes on after the reading has stopped, for a string that fails anyway: those
    // writes are dropped at the end.
    Ch* PutBegin() { return m_dst = m_src; }
    void Put(Ch c)
    {
        if (m_dst != m_end)
            *m_dst++ = c;
    }
    size_t PutEnd(Ch* begin) const { return static_cast<size_t>(m_dst - begin); }
    void Flush() {}

private:
    Ch* m_head;
    Ch* m_src;
    Ch* m_end;
    Ch* m_dst = nullptr;
};

} // namespace

// The reader copies the stream where it reads numbers in place; copying it is cheap.
template <> struct rapidjson::StreamTraits<BoundedInsituStream> {
    enum { copyOptimization = 1 };
};

namespace quorvel {

// Every value is one node, containers before their contents; an object's contents alternate key nodes and
// value nodes. `next` is the index after a value and all it holds, so a reader steps over a whole member.
struct YahooFinanceAPI::Document::Tape {
    enum class Type : uint8_t { null, boolean, number, string, array, object, key };

    struct Node {
        Type type = Type::null;
        bool boolean = false;
        uint32_t next = 0;
        uint32_t offset = 0; // text of a number, string or key, in `text`
        uint32_t length = 0;
    };

    std::vector<Node> nodes;
    // The body, parsed in place: strings are unescaped where they stand, numbers keep their digits.
    QByteArray text;

    std::string_view textOf(const Node& node) const { return {text.constData() + node.offset, node.length}; }
};

namespace {

using Tape = YahooFinanceAPI::Document::Tape;
using Type = Tape::Type;

// Deep enough for any answer, shallow enough to keep the walk's stack small.
constexpr size_t kMaxDepth = 512;

class TapeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TapeBuilder> {
public:
    explicit TapeBuilder(Tape& tape) : m_tape(tape) {}

    bool tooDeep = false;

    bool Null() { return push(Type::null); }
    bool Bool(bool value)
    {
        push(Type::boolean);
        m_tape.nodes.back().boolean = value;
        return true;
    }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) { return pushText(Type::number, text, length); }
    bool String(const char* text, rapidjson::SizeType length, bool) { return pushText(Type::string, text, length); }
    bool Key(const char* text, rapidjson::SizeType length, bool) { return pushText(Type::key, text, length); }
    bool StartObject() { return open(Type::object); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(Type::array); }
    bool EndArray(rapidjson::SizeType) { return close(); }
    // Numbers come only as text (kParseNumbersAsStringsFlag).
    bool Default() { return false; }

private:
    bool push(Type type)
    {
        const auto index = static_cast<uint32_t>(m_tape.nodes.size());
        m_tape.nodes.push_back({type, false, index + 1, 0, 0});
        return true;
    }

    bool pushText(Type type, const char* text, rapidjson::SizeType length)
    {
        push(type);
        Tape::Node& node = m_tape.nodes.back();
        node.offset = static_cast<uint32_t>(text - m_tape.text.constData());
        node.length = length;
        return true;
    }

    bool open(Type type)
    {
        if (m_open.size() >= kMaxDepth) {
            tooDeep = true;
            return false;
        }
        m_open.push_back(static_cast<uint32_t>(m_tape.nodes.size()));
        return push(type);
    }

    bool close()
    {
        m_tape.nodes[m_open.back()].next = static_cast<uint32_t>(m_tape.nodes.size());
        m_open.pop_back();
        return true;
    }

    Tape& m_tape;
    std::vector<uint32_t> m_open;
};

const char* typeName(Type type)
{
    switch (type) {
    case Type::null:
        return "null";
    case Type::boolean:
        return "a Boolean";
    case Type::number:
        return "a number";
    case Type::string:
    case Type::key:
        return "a string";
    case Type::array:
        return "an array";
    case Type::object:
        return "an object";
    }
    return "";
}

// One value of the tape and the way to it: the member or element it is of its parent. Readers live on the
// stack of the walk, each pointing to its parent's, so the path costs nothing until a message needs it.
class Reader {
public:
    Reader(const Tape& tape, uint32_t index) : m_tape(&tape), m_index(index) {}

    Type type() const { return node().type; }
    bool isNull() const { return type() == Type::null; }

    // "the top level" or the quoted path ("chart.result[0].meta").
    QString describedPath() const
    {
        const std::string path = this->path();
        return path.empty() ? QStringLiteral("the top level")
                            : QStringLiteral("\"%1\"").arg(visibleText(QString::fromStdString(path)));
    }

    void expect(Type type) const
    {
        if (this->type() != type)
            throw JsonError::wrongType(typeName(type), describedPath(), typeName(this->type()));
    }

    // The member (the last of duplicate keys); nothing when absent. Call on an object.
    std::optional<Reader> member(std::string_view key) const
    {
        std::optional<uint32_t> found;
        const auto& nodes = m_tape->nodes;
        for (uint32_t i = m_index + 1; i < node().next; i = nodes[i + 1].next)
            if (m_tape->textOf(nodes[i]) == key)
                found = i;
        if (!found)
            return std::nullopt;
        return Reader(*this, *found + 1, m_tape->textOf(nodes[*found]));
    }

    Reader required(std::string_view key) const
    {
        auto value = member(key);
        if (!value)
            throw JsonError::missingKey(key, describedPath());
        if (value->isNull())
            throw JsonError::nullValue(value->describedPath());
        return *value;
    }

    std::optional<Reader> optional(std::string_view key) const
    {
        auto value = member(key);
        if (!value || value->isNull())
            return std::nullopt;
        return value;
    }

    // Calls f(element) for each element in order. Call on an array.
    template <typename F> void forEachElement(F&& f) const
    {
        const auto& nodes = m_tape->nodes;
        size_t position = 0;
        for (uint32_t i = m_index + 1; i < node().next; i = nodes[i].next)
            f(Reader(*this, i, position++));
    }
    size_t elementCount() const
    {
        size_t count = 0;
        for (uint32_t i = m_index + 1; i < node().next; i = m_tape->nodes[i].next)
            ++count;
        return count;
    }

    // Calls f(name, value) for each member in order. Call on an object.
    template <typename F> void forEachMember(F&& f) const
    {
        const auto& nodes = m_tape->nodes;
        for (uint32_t i = m_index + 1; i < node().next; i = nodes[i + 1].next) {
            const std::string_view name = m_tape->textOf(nodes[i]);
            f(name, Reader(*this, i + 1, name));
        }
    }

    QString string() const
    {
        expect(Type::string);
        const std::string_view text = m_tape->textOf(node());
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }

    bool boolean() const
    {
        expect(Type::boolean);
        return node().boolean;
    }

    // The number as written, exactly.
    Decimal decimal() const
    {
        expect(Type::number);
        const auto value = Decimal::parse(m_tape->textOf(node()));
        if (!value)
            throw JsonError::outOfRange(describedPath());
        return *value;
    }

    // A whole number within the 64-bit range, also when written "12.0" or "1e3".
    int64_t integer() const
    {
        expect(Type::number);
        const auto whole = JsonValue::wholeNumber(m_tape->textOf(node()));
        if (!whole)
            throw JsonError::notWholeNumber(describedPath());
        return *whole;
    }

    double floating() const
    {
        expect(Type::number);
        const std::string_view text = m_tape->textOf(node());
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            throw JsonError::outOfRange(describedPath());
        return value;
    }

    // Seconds since 1970, fractions allowed.
    Date date() const { return Date(floating()); }

    // The index of an array element.
    size_t position() const { return m_position.value_or(0); }

private:
    Reader(const Reader& parent, uint32_t index, std::string_view key)
        : m_tape(parent.m_tape), m_index(index), m_parent(&parent), m_key(key)
    {
    }
    Reader(const Reader& parent, uint32_t index, size_t position)
        : m_tape(parent.m_tape), m_index(index), m_parent(&parent), m_position(position)
    {
    }

    const Tape::Node& node() const { return m_tape->nodes[m_index]; }

    std::string path() const
    {
        if (!m_parent)
            return {};
        std::string path = m_parent->path();
        if (m_position)
            return path + '[' + std::to_string(*m_position) + ']';
        return path.empty() ? std::string(m_key) : path + '.' + std::string(m_key);
    }

    const Tape* m_tape;
    uint32_t m_index;
    const Reader* m_parent = nullptr;
    std::string_view m_key;
    std::optional<size_t> m_position;
};

// Typed reading of members, by the records' rules: a required member must be present and not null, an
// optional one may be absent or null, and a present value must be of its type.
template <typename T> T as(const Reader& value)
{
    if constexpr (std::is_same_v<T, QString>)
        return value.string();
    else if constexpr (std::is_same_v<T, bool>)
        return value.boolean();
    else if constexpr (std::is_same_v<T, int64_t>)
        return value.integer();
    else if constexpr (std::is_same_v<T, Decimal>)
        return value.decimal();
    else if constexpr (std::is_same_v<T, double>)
        return value.floating();
    else if constexpr (std::is_same_v<T, Date>)
        return value.date();
    else
        static_assert(!sizeof(T), "not a JSON field type");
}

template <typename T> T required(const Reader& object, std::string_view key)
{
    return as<T>(object.required(key));
}

template <typename T> std::optional<T> optional(const Reader& object, std::string_view key)
{
    const auto value = object.optional(key);
    return value ? std::optional<T>(as<T>(*value)) : std::nullopt;
}

// The object under a required key; decode reads the record from it.
template <typename Decode> auto requiredRecord(const Reader& object, std::string_view key, Decode decode)
{
    const Reader value = object.required(key);
    value.expect(Type::object);
    return decode(value);
}

template <typename Decode>
auto optionalRecord(const Reader& object, std::string_view key, Decode decode)
    -> std::optional<std::invoke_result_t<Decode, const Reader&>>
{
    const auto value = object.optional(key);
    if (!value)
        return std::nullopt;
    value->expect(Type::object);
    return decode(*value);
}

// An array whose elements are read by `element`, which receives each element's reader.
template <typename Element> auto list(const Reader& array, Element element)
{
    array.expect(Type::array);
    std::vector<std::invoke_result_t<Element, const Reader&>> values;
    values.reserve(array.elementCount());
    array.forEachElement([&](const Reader& value) { values.push_back(element(value)); });
    return values;
}

template <typename Element>
auto optionalList(const Reader& object, std::string_view key, Element element)
    -> std::optional<std::vector<std::invoke_result_t<Element, const Reader&>>>
{
    const auto array = object.optional(key);
    if (!array)
        return std::nullopt;
    return list(*array, element);
}

// A list of records, each element an object.
template <typename Decode> auto records(Decode decode)
{
    return [decode](const Reader& value) {
        value.expect(Type::object);
        return decode(value);
    };
}

// A list whose elements are T or null.
template <typename T>
std::optional<std::vector<std::optional<T>>> optionalElements(const Reader& object, std::string_view key)
{
    return optionalList(object, key, [](const Reader& value) {
        return value.isNull() ? std::nullopt : std::optional<T>(as<T>(value));
    });
}

// The integer a map key spells: an optional sign and decimal digits within the 64-bit range.
int64_t integerKey(std::string_view name, const Reader& map)
{
    std::string_view text = name;
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
    int64_t value = 0;
    const bool allDigits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (!allDigits || error != std::errc() || end != text.data() + text.size())
        throw JsonError(
            QStringLiteral("The key \"%1\" at %2 is not a whole number.")
                .arg(visibleText(QString::fromUtf8(name.data(), qsizetype(name.size()))), map.describedPath()));
    return value;
}

// A map by integer: an object whose member names are whole numbers, each value a record.
template <typename Decode>
auto optionalIntegerMap(const Reader& object, std::string_view key, Decode decode)
    -> std::optional<std::map<int64_t, std::invoke_result_t<Decode, const Reader&>>>
{
    const auto map = object.optional(key);
    if (!map)
        return std::nullopt;
    map->expect(Type::object);
    std::map<int64_t, std::invoke_result_t<Decode, const Reader&>> values;
    map->forEachMember([&](std::string_view name, const Reader& value) {
        const int64_t integer = integerKey(name, *map);
        if (value.isNull())
            throw JsonError(QStringLiteral("The value at %1 is null.").arg(value.describedPath()));
        value.expect(Type::object);
        values.insert_or_assign(integer, decode(value));
    });
    return values;
}

using Search = YahooFinanceAPI::Search::ResponseContainer;
using QuoteResult = YahooFinanceAPI::Quote::QuoteResponseContainer::QuoteResult;
using ChartResult = YahooFinanceAPI::ChartResponse::ChartContainer::ChartResult;
using TimePeriod = YahooFinanceAPI::TimePeriod;

// Whether a search hit stands for a security. The service mixes other entries into the hits, such as site
// and news entries marked "isYahooFinance": false that carry neither "quoteType" nor "symbol".
bool isSecurityHit(const Reader& hit)
{
    if (const auto flag = hit.optional("isYahooFinance"); flag && flag->type() == Type::boolean && !flag->boolean())
        return false;
    return hit.optional("quoteType") || hit.optional("symbol");
}

YahooFinanceAPI::ErrorDescription errorDescription(const Reader& object)
{
    return {optional<int64_t>(object, "code"), optional<QString>(object, "description")};
}

Search::QuoteSearchResult searchResult(const Reader& object)
{
    Search::QuoteSearchResult hit;
    hit.exchange = optional<QString>(object, "exchange");
    hit.shortname = optional<QString>(object, "shortname");
    hit.quoteType = required<QString>(object, "quoteType");
    hit.symbol = required<QString>(object, "symbol");
    hit.index = optional<QString>(object, "index");
    hit.score = optional<int64_t>(object, "score");
    hit.typeDisp = optional<QString>(object, "typeDisp");
    hit.longname = optional<QString>(object, "longname");
    hit.exchDisp = optional<QString>(object, "exchDisp");
    hit.sector = optional<QString>(object, "sector");
    hit.industry = optional<QString>(object, "industry");
    hit.dispSecIndFlag = optional<bool>(object, "dispSecIndFlag");
    hit.isYahooFinance = optional<bool>(object, "isYahooFinance");
    return hit;
}

QuoteResult quoteResult(const Reader& object)
{
    QuoteResult quote;
    quote.currency = required<QString>(object, "currency");
    quote.exchange = required<QString>(object, "exchange");
    quote.exchangeTimezoneName = required<QString>(object, "exchangeTimezoneName");
    quote.exchangeTimezoneShortName = required<QString>(object, "exchangeTimezoneShortName");
    quote.fullExchangeName = required<QString>(object, "fullExchangeName");
    quote.gmtOffSetMilliseconds = required<int64_t>(object, "gmtOffSetMilliseconds");
    quote.market = required<QString>(object, "market");
    quote.marketState = required<QString>(object, "marketState");
    quote.quoteType = required<QString>(object, "quoteType");
    quote.region = required<QString>(object, "region");
    quote.shortName = required<QString>(object, "shortName");
    quote.symbol = required<QString>(object, "symbol");

    quote.ask = optional<Decimal>(object, "ask");
    quote.bid = optional<Decimal>(object, "bid");
    quote.bookValue = optional<Decimal>(object, "bookValue");
    quote.epsCurrentYear = optional<Decimal>(object, "epsCurrentYear");
    quote.epsForward = optional<Decimal>(object, "epsForward");
    quote.epsTrailingTwelveMonths = optional<Decimal>(object, "epsTrailingTwelveMonths");
    quote.fiftyDayAverage = optional<Decimal>(object, "fiftyDayAverage");
    quote.fiftyDayAverageChange = optional<Decimal>(object, "fiftyDayAverageChange");
    quote.fiftyDayAverageChangePercent = optional<Decimal>(object, "fiftyDayAverageChangePercent");
    quote.fiftyTwoWeekHigh = optional<Decimal>(object, "fiftyTwoWeekHigh");
    quote.fiftyTwoWeekHighChange = optional<Decimal>(object, "fiftyTwoWeekHighChange");
    quote.fiftyTwoWeekHighChangePercent = optional<Decimal>(object, "fiftyTwoWeekHighChangePercent");
    quote.fiftyTwoWeekLow = optional<Decimal>(object, "fiftyTwoWeekLow");
    quote.fiftyTwoWeekLowChange = optional<Decimal>(object, "fiftyTwoWeekLowChange");
    quote.fiftyTwoWeekLowChangePercent = optional<Decimal>(object, "fiftyTwoWeekLowChangePercent");
    quote.forwardPE = optional<Decimal>(object, "forwardPE");
    quote.marketCap = optional<Decimal>(object, "marketCap");
    quote.priceEpsCurrentYear = optional<Decimal>(object, "priceEpsCurrentYear");
    quote.priceToBook = optional<Decimal>(object, "priceToBook");
    quote.regularMarketChange = optional<Decimal>(object, "regularMarketChange");
    quote.regularMarketChangePercent = optional<Decimal>(object, "regularMarketChangePercent");
    quote.regularMarketDayHigh = optional<Decimal>(object, "regularMarketDayHigh");
    quote.regularMarketDayLow = optional<Decimal>(object, "regularMarketDayLow");
    quote.regularMarketOpen = optional<Decimal>(object, "regularMarketOpen");
    quote.regularMarketPreviousClose = optional<Decimal>(object, "regularMarketPreviousClose");
    quote.regularMarketPrice = optional<Decimal>(object, "regularMarketPrice");
    quote.twoHundredDayAverage = optional<Decimal>(object, "twoHundredDayAverage");
    quote.twoHundredDayAverageChange = optional<Decimal>(object, "twoHundredDayAverageChange");
    quote.twoHundredDayAverageChangePercent = optional<Decimal>(object, "twoHundredDayAverageChangePercent");

    quote.askSize = optional<int64_t>(object, "askSize");
    quote.averageDailyVolume10Day = optional<int64_t>(object, "averageDailyVolume10Day");
    quote.averageDailyVolume3Month = optional<int64_t>(object, "averageDailyVolume3Month");
    quote.bidSize = optional<int64_t>(object, "bidSize");
    quote.earningsTimestamp = optional<int64_t>(object, "earningsTimestamp");
    quote.earningsTimestampEnd = optional<int64_t>(object, "earningsTimestampEnd");
    quote.earningsTimestampStart = optional<int64_t>(object, "earningsTimestampStart");
    quote.exchangeDataDelayedBy = optional<int64_t>(object, "exchangeDataDelayedBy");
    quote.firstTradeDateMilliseconds = optional<int64_t>(object, "firstTradeDateMilliseconds");
    quote.priceHint = optional<int64_t>(object, "priceHint");
    quote.regularMarketVolume = optional<int64_t>(object, "regularMarketVolume");
    quote.sharesOutstanding = optional<int64_t>(object, "sharesOutstanding");
    quote.sourceInterval = optional<int64_t>(object, "sourceInterval");

    quote.averageAnalystRating = optional<QString>(object, "averageAnalystRating");
    quote.customPriceAlertConfidence = optional<QString>(object, "customPriceAlertConfidence");
    quote.fiftyTwoWeekRange = optional<QString>(object, "fiftyTwoWeekRange");
    quote.financialCurrency = optional<QString>(object, "financialCurrency");
    quote.language = optional<QString>(object, "language");
    quote.longName = optional<QString>(object, "longName");
    quote.messageBoardId = optional<QString>(object, "messageBoardId");
    quote.quoteSourceName = optional<QString>(object, "quoteSourceName");
    quote.regularMarketDayRange = optional<QString>(object, "regularMarketDayRange");
    quote.typeDisp = optional<QString>(object, "typeDisp");

    quote.cryptoTradeable = optional<bool>(object, "cryptoTradeable");
    quote.esgPopulated = optional<bool>(object, "esgPopulated");
    quote.tradeable = optional<bool>(object, "tradeable");
    quote.triggerable = optional<bool>(object, "triggerable");

    quote.trailingAnnualDividendRate = optional<double>(object, "trailingAnnualDividendRate");
    quote.trailingAnnualDividendYield = optional<double>(object, "trailingAnnualDividendYield");

    quote.regularMarketTime = optional<Date>(object, "regularMarketTime");
    return quote;
}

TimePeriod timePeriod(const Reader& object)
{
    return {required<Date>(object, "end"), required<int64_t>(object, "gmtoffset"), required<Date>(object, "start"),
            required<QString>(object, "timezone")};
}

// A list of lists of trading periods.
std::optional<std::vector<std::vector<TimePeriod>>> periodLists(const Reader& object, std::string_view key)
{
    return optionalList(object, key, [](const Reader& periods) { return list(periods, records(timePeriod)); });
}

ChartResult::Meta meta(const Reader& object)
{
    ChartResult::Meta meta;
    meta.chartPreviousClose = required<Decimal>(object, "chartPreviousClose");
    meta.currency = required<QString>(object, "currency");
    meta.currentTradingPeriod = requiredRecord(object, "currentTradingPeriod", [](const Reader& current) {
        return ChartResult::Meta::CurrentTradingPeriod{requiredRecord(current, "post", timePeriod),
                                                       requiredRecord(current, "pre", timePeriod),
                                                       requiredRecord(current, "regular", timePeriod)};
    });
    meta.dataGranularity = required<QString>(object, "dataGranularity");
    meta.exchangeName = required<QString>(object, "exchangeName");
    meta.exchangeTimezoneName = required<QString>(object, "exchangeTimezoneName");
    meta.firstTradeDate = required<Date>(object, "firstTradeDate");
    meta.gmtoffset = required<int64_t>(object, "gmtoffset");
    meta.instrumentType = required<QString>(object, "instrumentType");
    meta.previousClose = optional<Decimal>(object, "previousClose");
    meta.priceHint = required<int64_t>(object, "priceHint");
    meta.regularMarketPrice = required<Decimal>(object, "regularMarketPrice");
    meta.regularMarketTime = required<Date>(object, "regularMarketTime");
    meta.scale = optional<int64_t>(object, "scale");
    meta.symbol = required<QString>(object, "symbol");
    meta.timezone = required<QString>(object, "timezone");
    meta.tradingPeriods = optionalRecord(object, "tradingPeriods", [](const Reader& periods) {
        return ChartResult::Meta::TradingPeriods{periodLists(periods, "post"), periodLists(periods, "pre"),
                                                 periodLists(periods, "regular")};
    });
    meta.validRanges = list(object.required("validRanges"), as<QString>);
    return meta;
}

ChartResult::Events events(const Reader& object)
{
    ChartResult::Events events;
    events.splits = optionalIntegerMap(object, "splits", [](const Reader& split) {
        return ChartResult::Events::Split{required<Date>(split, "date"), required<Decimal>(split, "denominator"),
                                          required<Decimal>(split, "numerator"),
                                          required<QString>(split, "splitRatio")};
    });
    events.dividends = optionalIntegerMap(object, "dividends", [](const Reader& dividend) {
        return ChartResult::Events::Dividend{required<Decimal>(dividend, "amount"), required<Date>(dividend, "date")};
    });
    return events;
}

ChartResult::Indicators indicators(const Reader& object)
{
    ChartResult::Indicators indicators;
    indicators.adjclose =
        optionalList(object, "adjclose", records([](const Reader& series) {
                         return ChartResult::Indicators::Adjclose{optionalElements<Decimal>(series, "adjclose")};
                     }));
    indicators.quote = list(object.required("quote"), records([](const Reader& series) {
                                return ChartResult::Indicators::Quote{optionalElements<Decimal>(series, "close"),
                                                                      optionalElements<Decimal>(series, "high"),
                                                                      optionalElements<Decimal>(series, "low"),
                                                                      optionalElements<Decimal>(series, "open"),
                                                                      optionalElements<int64_t>(series, "volume")};
                            }));
    return indicators;
}

ChartResult chartResult(const Reader& object)
{
    ChartResult result;
    result.indicators = requiredRecord(object, "indicators", indicators);
    result.events = optionalRecord(object, "events", events);
    result.meta = requiredRecord(object, "meta", meta);
    result.timestamp = optionalList(object, "timestamp", as<Date>);
    return result;
}

// The root, which must be an object, and the container under `key`, which must be one too.
Reader root(const YahooFinanceAPI::Document& document)
{
    Reader root(document.tape(), 0);
    root.expect(Type::object);
    return root;
}

} // namespace

YahooFinanceAPI::Document::Document(std::shared_ptr<const Tape> tape) : m_tape(std::move(tape)) {}

YahooFinanceAPI::Document YahooFinanceAPI::Document::parse(const QByteArray& body)
{
    // An answer sent compressed without saying so (a compressed one that says so the network layer inflates).
    if (auto compressed = JsonError::compressedData(body))
        throw *std::move(compressed);
    // The reader takes NUL for the end of the text; JSON never holds a raw NUL.
    if (std::memchr(body.constData(), '\0', size_t(body.size())))
        throw JsonError::containsNul();
    // The tape counts in 32 bits.
    if (body.size() > std::numeric_limits<int32_t>::max())
        throw JsonError(QStringLiteral("The data is too large."));

    auto tape = std::make_shared<Tape>();
    tape->text = body;
    tape->text.detach(); // parsed in place, so a copy of our own
    char* const text = tape->text.data();
    // Roughly one value per eight bytes in number-heavy answers; a guess that saves most regrowth.
    tape->nodes.reserve(size_t(body.size()) / 8 + 16);
    // The nesting limit in the builder keeps the reader's recursion shallow.
    constexpr unsigned kFlags =
        rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag;
    BoundedInsituStream stream(text, text + tape->text.size());
    TapeBuilder builder(*tape);
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);
    if (result.IsError()) {
        const QString reason = builder.tooDeep ? QStringLiteral("Values are nested too deeply.")
                                               : QString::fromUtf8(rapidjson::GetParseError_En(result.Code()));
        throw JsonError::invalidText(result.Offset(), reason);
    }
    return Document(std::move(tape));
}

std::optional<YahooFinanceAPI::Document::Container> YahooFinanceAPI::Document::container(std::string_view key) const
{
    const Reader top(*m_tape, 0);
    if (top.type() != Type::object)
        return std::nullopt;
    const auto member = top.member(key);
    if (!member || member->type() != Type::object)
        return std::nullopt;
    Container container;
    container.hasResult = member->member("result").has_value();
    if (const auto error = member->member("error"); error && error->type() == Type::object) {
        container.hasError = true;
        if (const auto code = error->member("code"); code && code->type() == Type::string)
            container.errorCode = code->string();
        if (const auto description = error->member("description"); description && description->type() == Type::string)
            container.errorDescription = description->string();
    }
    return container;
}

YahooFinanceAPI::Search::ResponseContainer YahooFinanceAPI::Search::ResponseContainer::decode(const Document& document)
{
    const Reader top = root(document); // the hits' readers point to it
    const auto hits = top.optional("quotes");
    if (!hits)
        return {};
    hits->expect(Type::array);
    std::vector<QuoteSearchResult> securities;
    hits->forEachElement([&](const Reader& hit) {
        hit.expect(Type::object);
        if (isSecurityHit(hit))
            securities.push_back(searchResult(hit));
    });
    return {std::move(securities)};
}

YahooFinanceAPI::Quote YahooFinanceAPI::Quote::decode(const Document& document)
{
    return {requiredRecord(root(document), "quoteResponse", [](const Reader& container) {
        QuoteResponseContainer decoded;
        if (const auto results = container.optional("result")) {
            results->expect(Type::array);
            decoded.result.emplace();
            results->forEachElement([&](const Reader& result) {
                try {
                    result.expect(Type::object);
                    decoded.result->push_back(quoteResult(result));
                } catch (const JsonError&) {
                    decoded.rejectedResults.push_back({result.position(), std::current_exception()});
                }
            });
        }
        decoded.error = optionalRecord(container, "error", errorDescription);
        return decoded;
    })};
}

YahooFinanceAPI::ChartResponse YahooFinanceAPI::ChartResponse::decode(const Document& document)
{
    return {requiredRecord(root(document), "chart", [](const Reader& container) {
        return ChartContainer{optionalList(container, "result", records(chartResult)),
                              optionalRecord(container, "error", errorDescription)};
    })};
}

} // namespace quorvel
