// An amount finer than cents is refused with the amount as the file wrote it and a rounding that, written in its
// place, books what the row meant: the same direction, whatever kind of row and sign.
#include "ImporterTestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace quorvel::test;

// The amount a refusal advises, as it shows it.
QString advisedAmount(const QString& message)
{
    static const QRegularExpression advice(QStringLiteral("\\(Round to (.+)\\?\\)$"));
    const auto match = advice.match(message);
    return match.hasMatch() ? match.captured(1) : QString();
}

TEST(SubCentRefusals, EachAdviceWrittenInTheRowBooksWhatTheRowMeant)
{
    struct Case {
        const char* type;
        const char* shares;
        const char* amount;
        const char* refusal; // the amount named, then the one advised
        int64_t cashAdded;   // the stored row after the advice was followed, in cents
    };
    const std::vector<Case> cases = {
        {"Deposit", "", "1000.555", "$1,000.555|$1,000.56", 100056},
        {"Deposit", "", "-1000.555", "$1,000.555|$1,000.56", 100056},
        {"Withdrawal", "", "0.555", "($0.555)|($0.56)", -56},
        {"Withdrawal", "", "-0.555", "($0.555)|($0.56)", -56},
        {"Transfer", "", "1000.555", "$1,000.555|$1,000.56", 100056},
        {"Transfer", "", "-0.555", "($0.555)|($0.56)", -56},
        {"Interest", "", "2.555", "$2.555|$2.56", 256},
        {"Interest", "", "-2.555", "($2.555)|($2.56)", -256},
        {"Credit", "", "-2.555", "$2.555|$2.56", 256},
        {"Expense", "", "2.555", "($2.555)|($2.56)", -256},
        {"Buy", "1", "10.555", "$10.555|$10.56", -1056},
        {"Sell", "1", "10.555", "($10.555)|($10.56)", 1056},
        {"Dividend", "10", "2.555", "$2.555|$2.56", 256},
        {"Dividend", "10", "-2.555", "($2.555)|($2.56)", -256},
        {"Return of Capital", "10", "2.555", "$2.555|$2.56", 256},
    };
    const QStringList columns{"type", "tradeDate", "symbol", "numberOfShares", "cashAmount"};
    const auto file = [](const Case& c, const QString& amount) {
        const bool trades = QString::fromLatin1(c.shares) != QString();
        return QStringLiteral("Type,Date,Symbol,Shares,Amount\n"
                              "Deposit,2024-03-01,,,5000\n"
                              "Buy,2024-03-04,XYZ,10,100\n"
                              "%1,2024-03-05,%2,%3,\"%4\"\n")
            .arg(QString::fromLatin1(c.type), trades ? QStringLiteral("XYZ") : QString(), QString::fromLatin1(c.shares),
                 amount);
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.type) + " " + c.amount;
        const QStringList refusal = QString::fromUtf8(c.refusal).split(u'|');
        ImportIntoStoredFile refused;
        const QString message = refused.import(columns, file(c, QString::fromLatin1(c.amount)));
        EXPECT_TRUE(message.contains(QStringLiteral("The cash amount %1 is of a greater precision than can be traded. "
                                                    "(Round to %2?)")
                                         .arg(refusal[0], refusal[1])))
            << what << ": " << message.toStdString();

        ImportIntoStoredFile followed;
        EXPECT_EQ(followed.import(columns, file(c, advisedAmount(message))).toStdString(), "") << what;
        const auto rows = followed.rows();
        ASSERT_EQ(rows.size(), 3u) << what;
        EXPECT_EQ(rows[2].cashAdded, c.cashAdded) << what;
    }
}

} // namespace
} // namespace quorvel
