#include "Dispatch.h"
#include "EditTransactionViewController.h"
#include "EquityComboBox.h"
#include "EventLoop.h"
#include "Formatting.h"
#include "QuoteProviderError.h"
#include "QuoteServiceUnreachable.h"
#include "QuotedText.h"
#include "SymbolText.h"

#include "../import_export/ScopedLocale.h"
#include "EditorTestSupport.h"
#include "FigureTexts.h"
#include "FakeYahooServer.h"
#include "YahooTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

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
    std::exception_ptr failure = std::make_exception_ptr(QuoteProviderError::notAvailable());
    bool holding = false;
    std::vector<std::function<void()>> held;

    void search(const QString& text, SearchCompletion completion) override
    {
        searches.push_back(text);
        Result<Equities> result = Result<Equities>::success({});
        if (failing) {
            result = Result<Equities>::failure(failure);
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

// The typed symbol is searched and offered as the user sees it: without the spaces around it (a tab, a no-break
// space, the ideographic space of a Japanese keyboard), the invisible characters of a pasted symbol (a zero-width
// space, a direction mark, a soft hyphen) and in plain letters for full-width ones; never blank nor holding a space,
// and never beside the equity the search found under that symbol in any letter case, whether the search finds
// nothing, finds it or fails. Text without visible letters searches nothing.
TEST_F(EquityComboBoxTest, OffersTheTypedSymbolTrimmedAndNeverBlankOrBesideTheOneFound)
{
    box.setOffersNominalEquityWithCurrency(Currency{"CAD", 124, 2});
    enum class Search { findsNothing, findsIt, fails };
    for (const char* locale : {"en_US", "en_CA", "fr_FR", "ja_JP"}) {
        const test::ScopedLocale scoped(locale);
        for (const test::SymbolText& c : test::symbolTexts()) {
            for (const Search search : {Search::findsNothing, Search::findsIt, Search::fails}) {
                if (search == Search::findsIt && !c.offered)
                    continue;
                const std::string what =
                    std::string(locale) + " “" + c.text.toStdString() + "” " + std::to_string(static_cast<int>(search));
                provider->failing = search == Search::fails;
                provider->symbolsByText.clear();
                // The service finds the symbol by its letters, in either case.
                if (search == Search::findsIt)
                    for (const QString& letters :
                         {QString::fromUtf8(c.offered), QString::fromUtf8(c.offered).toLower()})
                        provider->symbolsByText[letters] = {QString::fromUtf8(c.offered).toLower()};
                source->setCurrentResult(EquityComboBoxDataSource::SearchResult::success({}));
                const std::size_t searches = provider->searches.size();
                box.lineEdit()->setText(c.text);
                source->search(&box);
                if (!c.imported) { // no visible letters, or letters that pass for another symbol's
                    spinFor(50ms);
                    EXPECT_EQ(provider->searches.size(), searches) << what;
                    if (c.refusal)
                        EXPECT_EQ(source->data(source->index(0), Qt::DisplayRole).toString().toStdString(),
                                  QStringLiteral("The symbol %1 passes for another: %2. Type it in Latin letters.")
                                      .arg(quotedText(symbolText(c.text)), QString::fromUtf8(c.refusal))
                                      .toStdString())
                            << what;
                } else {
                    ASSERT_TRUE(waitForSearches(searches + 1)) << what;
                    if (c.offered) {
                        EXPECT_EQ(provider->searches.back().toUpper().toStdString(), c.offered) << what;
                    }
                }
                QStringList symbols;
                for (int row = 0; row < source->rowCount(); ++row)
                    if (const auto equity = source->equityAt(row))
                        symbols << equity->symbol();
                const QString expected = c.offered ? QString::fromUtf8(c.offered) : QString();
                EXPECT_EQ(symbols.join(u'|').toUpper().toStdString(), expected.toStdString()) << what;
            }
        }
    }
}

// A failed search offers, beneath its grey error, what a search that finds nothing offers: the typed symbol in the
// box's currency, or, when the provider has described that equity (from its quote cache, say), the equity as it is.
// An unreachable quote service reads as every view tells it, the network's words in the tooltip.
TEST_F(EquityComboBoxTest, AFailedSearchOffersTheTypedSymbolBeneathItsError)
{
    const Currency cad{"CAD", 124, 2};
    box.setOffersNominalEquityWithCurrency(cad);
    struct Case {
        const char* name;
        bool failing;
        bool described; // the provider knows XYZ in dollars, with its name
        QStringList entries;
        const char* currency;
    };
    const std::vector<Case> cases{
        {"found nothing", false, false, {"XYZ"}, "CAD"},
        {"failed", true, false, {"The quote service cannot be reached.", "XYZ"}, "CAD"},
        {"found nothing, described", false, true, {"XYZ · Xyz Corp."}, "USD"},
        {"failed, described", true, true, {"The quote service cannot be reached.", "XYZ · Xyz Corp."}, "USD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A provider of its own: XYZ is described or not from the start.
        auto provider = std::make_shared<SearchingProvider>();
        source->setQuoteProvider(provider);
        provider->failing = c.failing;
        provider->failure =
            std::make_exception_ptr(QuoteServiceUnreachable(QStringLiteral("Host query1.example not found")));
        const auto xyz = provider->equityInfo("XYZ");
        if (c.described) {
            xyz->setCurrency(Currency::USD());
            xyz->setName(QStringLiteral("Xyz Corp."));
            xyz->setAuthoritative(true);
        }
        clearText();
        type("xyz");
        ASSERT_TRUE(spinUntil([&] { return provider->searches.size() == 1 && !source->isSearchInProgress(); }));
        QStringList entries;
        for (int row = 0; row < source->rowCount(); ++row)
            entries << entry(row);
        EXPECT_EQ(entries.join(" | ").toStdString(), c.entries.join(" | ").toStdString());
        const int offered = static_cast<int>(c.entries.size()) - 1;
        EXPECT_EQ(source->equityAt(offered), xyz);
        EXPECT_EQ(xyz->currency().code.toStdString(), c.currency);
        if (c.failing) {
            EXPECT_EQ(source->equityAt(0), nullptr);
            EXPECT_FALSE(source->flags(source->index(0)) & (Qt::ItemIsEnabled | Qt::ItemIsSelectable));
            EXPECT_EQ(source->data(source->index(0), Qt::ToolTipRole).toString().toStdString(),
                      "Host query1.example not found");
            EXPECT_EQ(source->data(source->index(0), Qt::ForegroundRole).value<QColor>(),
                      Formatting::secondaryLabelColor());
        }
        // Chosen, the equity keeps the list it was offered in.
        box.setSelectedEquity(xyz);
        EXPECT_EQ(source->rowCount(), c.entries.size());
        EXPECT_EQ(source->indexOf(xyz), offered);
        EXPECT_EQ(box.text().toStdString(), c.entries.back().toStdString());
    }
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

TEST(EquityComboBoxInTheEditor, TabAndClicksLeaveTheBoxWhateverItsListShows)
{
    // The transaction editor's equity box, driven by keys and clicks as the window system delivers them: to the
    // list while it is open, which takes the keyboard and the mouse.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    const auto restoreProxy = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::DefaultProxy); });
    test::FakeYahooServer server; // the quote service, stopped
    server.refuseConnections();
    struct Case {
        const char* name;
        std::shared_ptr<QuoteProvider> provider;
        bool search;      // types "ACME" and waits for the search's list, else opens the list of held equities
        bool holdsAnswer; // leaves while the search still runs, and lets it answer after
        bool byTab;       // leaves by Tab, to the number of shares, else by a click in the share price
    };
    const auto searching = [](bool failing, bool holding) {
        auto provider = std::make_shared<SearchingProvider>();
        provider->failing = failing;
        provider->holding = holding;
        provider->symbolsByText["ACME"] = {"ACME", "ACMEX"};
        return provider;
    };
    const Case cases[] = {
        {"the service's error, Tab", test::makeProvider(server), true, false, true},
        {"the service's error, a click", test::makeProvider(server), true, false, false},
        {"held equities, a click", searching(false, false), false, false, false},
        {"held equities, Tab", searching(false, false), false, false, true},
        {"a search still running, Tab", searching(true, true), true, true, true},
        {"a search still running, a click", searching(false, true), true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EditorWorkspace workspace;
        workspace.provider = c.provider;
        workspace.manager = std::make_shared<PortfolioManager>(c.provider);
        workspace.portfolio = workspace.manager->createPortfolio(test::currency("USD"));
        auto xyz = workspace.equity("XYZ", "USD", "25");
        workspace.record({test::Kind::transfer(test::money("USD", "1000")),
                          test::Kind::Trade{xyz, test::money("USD", "250"), test::dec("250"), test::dec("10")}});
        EditTransactionViewController editor;
        editor.behaviour = TransactionForm::Create{workspace.portfolio};
        editor.viewDidLoad();
        editor.show();
        // Dismissed as its presenter does: hidden first, so that the field being typed in ends its edit while the
        // editor is whole.
        const auto dismiss = qScopeGuard([&editor] { editor.hide(); });
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        QWindow* window = editor.windowHandle();
        EquityComboBox* box = editor.equityComboBox;
        box->equityComboBoxDataSource()->setSearchDelayInterval(50ms);
        const auto clickIn = [&](QWidget* widget) {
            QTest::mouseClick(window, Qt::LeftButton, {}, widget->mapTo(&editor, widget->rect().center()));
        };
        const auto type = [&](const char* text) {
            for (const char* key = text; *key; ++key)
                QTest::keyClick(window, *key);
        };

        clickIn(box);
        ASSERT_TRUE(box->hasFocus());
        if (c.search) {
            type("ACME");
            if (c.holdsAnswer) {
                auto* held = dynamic_cast<SearchingProvider*>(c.provider.get());
                ASSERT_TRUE(spinUntil([&] { return held->held.size() == 1; }));
            } else {
                ASSERT_TRUE(spinUntil([&] { return box->view()->isVisible(); }, 10s));
                ASSERT_TRUE(spinUntil([&] { return !box->equityComboBoxDataSource()->isSearchInProgress(); }));
            }
        } else {
            QTest::keyClick(window, Qt::Key_F4);
            ASSERT_TRUE(box->view()->isVisible());
        }

        QLineEdit* next = c.byTab ? editor.numberOfSharesField : editor.sharePriceField;
        if (c.byTab)
            QTest::keyClick(window, Qt::Key_Tab);
        else
            clickIn(next);
        if (c.holdsAnswer) {
            auto* held = dynamic_cast<SearchingProvider*>(c.provider.get());
            held->holding = false;
            const auto answer = std::move(held->held.front());
            held->held.clear();
            answer();
        }
        spinFor(300ms); // the search's answer, or a search that should not start
        EXPECT_FALSE(box->view()->isVisible());
        ASSERT_EQ(QApplication::focusWidget(), next);
        type("5");
        spinFor(300ms);
        EXPECT_EQ(next->text(), "5");
        EXPECT_EQ(box->text(), c.search ? "ACME" : "");
        EXPECT_FALSE(box->view()->isVisible());
    }
}
