/*
 * Builds the JSON bodies that tests feed the fake server and can save each body as a fuzz seed.
 * quoteRecord merges fixed default members with the test's overrides. quoteAnswer wraps finished
 * records in the quote container. ChartJson::json assembles meta, optional trading periods,
 * timestamps, events and price series into one chart result.
 */
#include "YahooTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace quorvel::test {

namespace {

// Only start and end vary; for {10, 20} this gives
// {"timezone":"EST","start":10,"end":20,"gmtoffset":-18000}.
QString periodJson(const ChartJson::Period& period)
{
    return QStringLiteral(R"({"timezone":"EST","start":%1,"end":%2,"gmtoffset":-18000})")
        .arg(period.start)
        .arg(period.end);
}

} // namespace

void keepAsFuzzSeed(const char* decoder, const QByteArray& body)
{
    const QString folder = qEnvironmentVariable("QUORVEL_FUZZ_SEEDS");
    if (folder.isEmpty())
        return;
    const QDir dir(folder + QLatin1Char('/') + QLatin1String(decoder));
    // Creates the folder and its decoder subfolder as needed; if that fails, the seed is skipped
    // without error.
    if (!dir.mkpath(QStringLiteral(".")))
        return;
    // The name is the hex SHA-1 of the body, so saving the same body twice overwrites one file
    // instead of adding a duplicate seed.
    QFile file(dir.filePath(QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex())));
    if (file.open(QIODevice::WriteOnly))
        file.write(body);
}

QByteArray quoteRecord(const QString& symbol, const std::map<QString, QString>& members)
{
    // Values are JSON texts, so strings carry their own quotes; the std::map writes members sorted
    // by name, whatever order the overrides come in.
    std::map<QString, QString> all{
        {"currency", "\"USD\""},
        {"exchange", "\"NMS\""},
        {"exchangeTimezoneName", "\"America/New_York\""},
        {"exchangeTimezoneShortName", "\"EST\""},
        {"fullExchangeName", "\"NasdaqGS\""},
        {"gmtOffSetMilliseconds", "-18000000"},
        {"market", "\"us_market\""},
        {"marketState", "\"REGULAR\""},
        {"quoteType", "\"EQUITY\""},
        {"region", "\"US\""},
        {"shortName", "\"" + symbol + " Inc.\""},
        {"symbol", "\"" + symbol + "\""},
    };
    // An override replaces a default or adds a new member.
    for (const auto& [name, value] : members)
        all[name] = value;
    QStringList parts;
    // An empty value drops the member, so {"currency", ""} leaves currency out entirely.
    for (const auto& [name, value] : all)
        if (!value.isEmpty())
            parts.push_back("\"" + name + "\":" + value);
    return ("{" + parts.join(',') + "}").toUtf8();
}

QByteArray quoteAnswer(const std::vector<QByteArray>& records)
{
    QByteArrayList list(records.begin(), records.end());
    // Records are already JSON; an empty vector yields "result":[].
    return R"({"quoteResponse":{"result":[)" + list.join(',') + R"(],"error":null}})";
}

QByteArray ChartJson::json() const
{
    QString meta = QStringLiteral(R"("currency":"%1","symbol":"ABC","exchangeName":"NMS","instrumentType":"EQUITY",)"
                                  R"("firstTradeDate":%2,"regularMarketTime":%3,"gmtoffset":-18000,"timezone":"EST",)"
                                  R"("exchangeTimezoneName":"America/New_York","regularMarketPrice":%4,)"
                                  R"("chartPreviousClose":180.25,"priceHint":2,"dataGranularity":"1d","range":"",)"
                                  R"("validRanges":["1d","5d"],)")
                       .arg(currency)
                       .arg(firstTradeDate)
                       .arg(regularMarketTime)
                       .arg(regularMarketPrice);
    const QString current = periodJson(currentRegular);
    // Every %1 is replaced, so pre, regular and post all get the same period.
    meta += QStringLiteral(R"("currentTradingPeriod":{"pre":%1,"regular":%1,"post":%1})").arg(current);
    if (regularPeriods) {
        QStringList lists;
        for (const auto& periods : *regularPeriods) {
            QStringList items;
            for (const Period& period : periods)
                items.push_back(periodJson(period));
            lists.push_back("[" + items.join(',') + "]");
        }
        // Only the regular lists are filled; pre and post are always empty arrays.
        meta += R"(,"tradingPeriods":{"pre":[],"regular":[)" + lists.join(',') + R"(],"post":[]})";
    }

    QString result = "{\"meta\":{" + meta + "}";
    if (timestamps) {
        QStringList items;
        for (int64_t t : *timestamps)
            items.push_back(QString::number(t));
        result += ",\"timestamp\":[" + items.join(',') + "]";
    }
    if (!events.isEmpty())
        result += ",\"events\":" + events;
    QStringList series;
    // Series are written in this fixed order, and unset ones are left out, so with none set
    // "quote" holds an empty object.
    const std::pair<const char*, const std::optional<QString>*> arrays[] = {
        {"open", &open}, {"close", &close}, {"low", &low}, {"high", &high}, {"volume", &volume}};
    for (const auto& [name, values] : arrays)
        if (*values)
            series.push_back(QStringLiteral("\"%1\":%2").arg(QLatin1String(name), **values));
    result += ",\"indicators\":{\"quote\":[{" + series.join(',') + "}]}}";
    // The single result goes into the chart container with a null error.
    return ("{\"chart\":{\"result\":[" + result + "],\"error\":null}}").toUtf8();
}

} // namespace quorvel::test
