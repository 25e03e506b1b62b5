#include "Dispatch.h"
#include "EquityComboBox.h"
#include "EventLoop.h"
#include "Formatting.h"
#include "QuoteProviderError.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::test::spinFor;
using quorvel::test::spinUntil;

namespace {

// Answers searches from a table of texts, later and from a worker thread as a network provider does;
// a held search waits until the test releases it.
class SearchingProvider : public QuoteProvider {
public:
    std::vector<QString> searches;
    std::map<QString, std::vector<QString>> symbolsByText;
    bool failing = false;
    bool holding = false;
    std::vector<std::function<void()>> held;

    void search(const QString& text, SearchCompletion completion) override
    {
        searches.push_back(text);
        Result<Equities> result = Result<Equities>::success({});
        if (failing) {
            result = Result<Equities>::failure(QuoteProviderError::notAvailable());
        } else {
            Equities equities;
            for (const QString& symbol : symbolsByText[text])
                equities.push_back(equityInfo(symbol));
            result = Result<Equities>::success(equities);
        }
        auto answer = [completion, result] {
            DispatchQueue::globalQueue()->async([completion, result] { completion(result); });
        };
        if (holding)
            held.push_back(answer);
        else
            answer();
    }
};

class EquityComboBoxTest : public ::testing::Test {
protected:
    std::shared_ptr<SearchingProvider> provider = std::make_shared<SearchingProvider>();
    EquityComboBox box;
    EquityComboBoxDataSource* source = box.equityComboBoxDataSource();

    EquityComboBoxTest()
    {
        source->setQuoteProvider(provider);
        source->setSearchDelayInterval(20ms);
    }

    void type(const QString& text) { QTest::keyClicks(box.lineEdit(), text); }
    void clearText()
    {
        box.lineEdit()->selectAll();
        QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);
    }
    bool waitForSearches(size_t count)
    {
        return spinUntil([&] { return provider->searches.size() >= count && !source->isSearchInProgress(); });
    }
    QString entry(int row) const { return source->data(source->index(row)).toString(); }
};

} // namespace

TEST_F(EquityComboBoxTest, QuickTypingSendsOneSearchHalfASecondAfterTheLastKey)
{
    source->setSearchDelayInterval(EquityComboBoxDataSource(&box).searchDelayInterval());
    EXPECT_EQ(source->searchDelayInterval(), 500ms);
    provider->symbolsByText["AAPL"] = {"AAPL"};
    type("AAPL");
    spinFor(300ms);
    EXPECT_TRUE(provider->searches.empty());
    ASSERT_TRUE(waitForSearches(1));
    spinFor(100ms);
    EXPECT_EQ(provider->searches, std::vector<QString>{"AAPL"});
    EXPECT_EQ(source->rowCount(), 1);
    EXPECT_EQ(source->equityAt(0)->symbol(), "AAPL");
    EXPECT_EQ(box.text(), "AAPL"); // the list reloaded under the typed text
    EXPECT_TRUE(box.isListExpanded());
}

TEST_F(EquityComboBoxTest, ClearingTheTextShowsTheDefaultsAtOnceWithoutSearching)
{
    const auto msft = provider->equityInfo("MSFT");
    box.setDefaultEquities({msft});
    type("MS");
    clearText();
    EXPECT_EQ(source->equityAt(0), msft);
    spinFor(60ms);
    EXPECT_TRUE(provider->searches.empty());

    box.setDefaultEquities({});
    box.setListExpanded(true);
    type("X");
    clearText();
    EXPECT_FALSE(box.isListExpanded());
    EXPECT_EQ(entry(0), "No matches.");
}

TEST_F(EquityComboBoxTest, EmptyResultsAndErrorsShowOneGreyEntryThatChoosesNothing)
{
    type("zzz");
    ASSERT_TRUE(waitForSearches(1));
    ASSERT_EQ(source->rowCount(), 1);
    EXPECT_EQ(entry(0), "No matches.");
    EXPECT_EQ(source->data(source->index(0), Qt::ForegroundRole).value<QColor>(), Formatting::secondaryLabelColor());
    EXPECT_EQ(source->equityAt(0), nullptr);

    provider->failing = true;
    type("z");
    ASSERT_TRUE(waitForSearches(2));
    ASSERT_EQ(source->rowCount(), 1);
    EXPECT_EQ(entry(0), "Not available.");
    EXPECT_EQ(source->equityAt(0), nullptr);
}

TEST_F(EquityComboBoxTest, OffersANominalEquityOnlyWhenTheSymbolWasNotFound)
{
    const Currency cad{"CAD", 124, 2};
    box.setOffersNominalEquityWithCurrency(cad);
    provider->symbolsByText["xyz"] = {"XYZW"};
    provider->symbolsByText["aapl"] = {"AAPL", "AAPL.MX"};

    type("xyz");
    ASSERT_TRUE(waitForSearches(1));
    ASSERT_EQ(source->rowCount(), 2);
    const auto nominal = source->equityAt(1);
    EXPECT_EQ(nominal->id(), "XYZ");
    EXPECT_EQ(nominal->currency(), cad);
    EXPECT_EQ(nominal, provider->equityInfo("XYZ")); // the provider's own instance

    clearText();
    type("aapl");
    ASSERT_TRUE(waitForSearches(2));
    EXPECT_EQ(source->rowCount(), 2);
}

TEST_F(EquityComboBoxTest, ClosingTheListBeforeThePauseCancelsTheSearch)
{
    source->setSearchDelayInterval(100ms);
    type("IBM");
    box.hidePopup();
    spinFor(250ms);
    EXPECT_TRUE(provider->searches.empty());
}

TEST_F(EquityComboBoxTest, TextTypedDuringASearchIsSearchedWhenItEnds)
{
    provider->holding = true;
    type("A");
    ASSERT_TRUE(spinUntil([&] { return provider->held.size() == 1; }));
    type("BC");
    spinFor(80ms); // the delayed search finds one running and does nothing
    EXPECT_EQ(provider->searches.size(), 1u);
    provider->holding = false;
    // Released and dropped: a held answer keeps the provider alive through its completion.
    const auto answer = std::move(provider->held.front());
    provider->held.clear();
    answer();
    ASSERT_TRUE(waitForSearches(2));
    EXPECT_EQ(provider->searches, (std::vector<QString>{"A", "ABC"}));
}

TEST_F(EquityComboBoxTest, PreselectionFindsTheEquityOrPutsItBeforeTheDefaults)
{
    const auto msft = provider->equityInfo("MSFT");
    const auto ibm = provider->equityInfo("IBM");
    ibm->setName(QStringLiteral("International Business Machines"));
    box.setDefaultEquities({msft});

    box.setSelectedEquity(ibm);
    ASSERT_EQ(source->rowCount(), 2);
    EXPECT_EQ(source->equityAt(0), ibm);
    EXPECT_EQ(source->equityAt(1), msft);
    EXPECT_EQ(box.text(), "IBM · International Business Machines");
    EXPECT_EQ(box.defaultEquities().size(), 1u);

    // Already in the current list: the list stays.
    box.setSelectedEquity(msft);
    EXPECT_EQ(source->rowCount(), 2);
    EXPECT_EQ(box.text(), "MSFT");

    source->setCurrentResult(EquityComboBoxDataSource::SearchResult::success({}));
    box.setSelectedEquity(msft);
    EXPECT_EQ(source->rowCount(), 1);
    EXPECT_EQ(source->equityAt(0), msft);

    box.setSelectedEquity(nullptr);
    EXPECT_EQ(box.text(), "");
    EXPECT_EQ(source->equityAt(0), msft);
}

TEST_F(EquityComboBoxTest, TypingGoesOnInTheTextFieldWhileTheListIsOpen)
{
    provider->symbolsByText["A"] = {"AA", "AAPL"};
    provider->symbolsByText["AAP"] = {"AAPL"};
    box.show();
    type("A");
    ASSERT_TRUE(waitForSearches(1));
    ASSERT_TRUE(box.view()->isVisible());
    QTest::keyClicks(box.view(), "AP");
    EXPECT_EQ(box.text(), "AAP");
    ASSERT_TRUE(waitForSearches(2));
    EXPECT_EQ(provider->searches.back(), "AAP");

    // Arrows and return still choose from the list.
    QSignalSpy triggered(&box, &EquityComboBox::triggered);
    QTest::keyClick(box.view(), Qt::Key_Down);
    QTest::keyClick(box.view(), Qt::Key_Return);
    EXPECT_GE(triggered.count(), 1);
    EXPECT_EQ(box.text(), "AAPL");
}
