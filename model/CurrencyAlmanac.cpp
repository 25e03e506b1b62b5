#include "CurrencyAlmanac.h"

#include "QuotedText.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cstdio>
#include <limits>

namespace quorvel {

namespace {

void printLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// An optional sign, then one or more ASCII digits (leading zeros allowed); nothing for anything else,
// including a value beyond the 64-bit range.
std::optional<int64_t> parseInteger(QStringView text)
{
    qsizetype index = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        index = 1;
    }
    if (index == text.size())
        return std::nullopt;
    // Accumulate towards the negative side, which holds one more value than the positive.
    int64_t value = 0;
    for (; index < text.size(); ++index) {
        const char16_t c = text[index].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<int64_t>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace

const std::unordered_map<QString, Currency>& CurrencyAlmanac::allCurrenciesByCode()
{
    if (!m_allCurrenciesByCode)
        m_allCurrenciesByCode = loadCurrencies();
    return *m_allCurrenciesByCode;
}

std::unordered_map<QString, Currency> CurrencyAlmanac::loadCurrencies()
{
    const QString path = QStringLiteral(":/") + QLatin1String(xmlFilename);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The ISO 4217 currency list %s cannot be read: %s", qPrintable(path), qPrintable(file.errorString()));
    return parse(file.readAll());
}

const std::unordered_map<QString, Currency>& CurrencyAlmanac::parse(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    // Element names as written, prefix included; the list uses no namespaces.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (!didStartElement(reader.qualifiedName()))
                return m_currenciesByCode;
            break;
        case QXmlStreamReader::Characters:
            // CDATA sections are not character text to the reader of the list.
            if (!reader.isCDATA())
                foundCharacters(reader.text());
            break;
        case QXmlStreamReader::EndElement:
            didEndElement(reader.qualifiedName());
            break;
        default:
            break;
        }
    }
    return m_currenciesByCode;
}

bool CurrencyAlmanac::didStartElement(QStringView name)
{
    const QString innermost = m_tagStack.isEmpty() ? QString() : m_tagStack.last();
    if (m_tagStack.isEmpty() && name == u"ISO_4217") {
        // the root
    } else if (innermost == u"ISO_4217" && name == u"CcyTbl") {
        // the table
    } else if (innermost == u"CcyTbl" && name == u"CcyNtry") {
        m_profile = Profile();
    } else if (innermost == u"CcyNtry") {
        // any field of an entry; unknown ones are reported when their text arrives
    } else {
        printLine(QStringLiteral("Inconsistency in expected ISO 4217 XML format; aborting."));
        return false;
    }
    m_tagStack.append(name.toString());
    return true;
}

void CurrencyAlmanac::foundCharacters(QStringView text)
{
    // Only the text of an entry's fields counts; this drops the indentation between elements.
    if (m_tagStack.size() < 2 || m_tagStack[m_tagStack.size() - 2] != u"CcyNtry")
        return;
    const QStringView value = text.trimmed();
    const QString& tag = m_tagStack.last();
    if (tag == u"CtryNm") {
        m_profile.countryName = value.toString();
    } else if (tag == u"CcyNm") {
        m_profile.currencyName = value.toString();
    } else if (tag == u"Ccy") {
        m_profile.code = value.toString();
    } else if (tag == u"CcyNbr") {
        m_profile.number = value.isEmpty() ? std::nullopt : parseInteger(value);
    } else if (tag == u"CcyMnrUnts") {
        m_profile.minorUnits = parseMinorUnits(value);
    } else {
        printLine(QStringLiteral("Unknown currency entry tag \"%1\" (value \"%2\")")
                      .arg(visibleText(tag), visibleText(value.toString())));
    }
}

void CurrencyAlmanac::didEndElement(QStringView name)
{
    // A territory without a universal currency lacks one of the three and adds nothing; a currency
    // used by several countries is listed once for each, and the last listing wins.
    if (name == u"CcyNtry" && m_profile.code && m_profile.number && m_profile.minorUnits) {
        m_currenciesByCode.insert_or_assign(*m_profile.code,
                                            Currency{*m_profile.code, *m_profile.number, *m_profile.minorUnits});
    }
    if (!m_tagStack.isEmpty())
        m_tagStack.removeLast();
}

std::optional<int64_t> CurrencyAlmanac::parseMinorUnits(QStringView text)
{
    if (text == u"N.A.")
        return 0;
    if (text.isEmpty())
        return std::nullopt;
    return parseInteger(text);
}

} // namespace quorvel
