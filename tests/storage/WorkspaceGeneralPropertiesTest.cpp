// "General.json" as a workspace reads and writes it: what reaches the model, what a save writes, and how
// watchlist entries resolve through the workspace's quote provider.

#include "WorkspaceTestSupport.h"

#include "Decimal.h"
#include "InvestmentStrategy.h"
#include "JsonError.h"
#include "WorkspaceDocumentError.h"
#include "WorkspaceDocumentGeneralProperties.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

using GeneralProperties = WorkspaceDocument::GeneralProperties;

// Builds a General.json body whose only key is watchlistSymbols, one object per pair in list
// order, with commas only between objects. For example, {{"YahooFinance","MSFT"}} gives
// {"watchlistSymbols":[{"provider":"YahooFinance","identifier":"MSFT"}]}, and an empty list gives
// {"watchlistSymbols":[]}. The strings are pasted in unescaped, so they must hold no quote or
// backslash.
QByteArray entries(const std::vector<std::pair<const char*, const char*>>& list)
{
    QByteArray json = "{\"watchlistSymbols\":[";
    for (size_t i = 0; i < list.size(); ++i)
        json += QByteArray(i ? "," : "") + "{\"provider\":\"" + list[i].first + "\",\"identifier\":\"" +
                list[i].second + "\"}";
    return json + "]}";
}

// Maps each equity to its id() in order, so the assertions see both order and duplicates; every
// pointer in the vector must be non-null.
std::vector<QString> ids(const std::vector<std::shared_ptr<EquityInfo>>& equities)
{
    std::vector<QString> result;
    for (const auto& equity : equities)
        result.push_back(equity->id());
    return result;
}

} // namespace

// Each file has no usable watchlist. Opening it must leave the model empty with all four scenario
// slots unset, and a save must write the fixed key order: versions, then watchlistSymbols, then an
// empty lastTradingScenarioSettings object.
TEST_F(WorkspaceTest, AnEmptyOrWatchlistLessFileOpensEmptyAndSavesTheRunningVersionsAndEmptyMembers)
{
    const std::vector<std::pair<const char*, QByteArray>> files = {
        {"zero bytes", ""},
        {"only braces", "{}"},
        {"watchlist null", "{\"watchlistSymbols\":null}"},
        {"watchlist empty", "{\"watchlistSymbols\":[]}"},
        {"older versions", "{\"appBundleVersion\":\"10\",\"appMarketingVersion\":\"0.9\",\"watchlistSymbols\":[]}"},
    };
    // Each case gets its own package named after its label, so the cases never share a file.
    for (const auto& [what, json] : files) {
        const QString package = makePackage(QString("%1.quorvel").arg(what), {{"General.json", json}});
        const auto document = controller().openDocument(package);
        EXPECT_TRUE(document->model()->watchlistEquities.empty()) << what;
        const auto& settings = document->model()->tradingScenarioSettings;
        EXPECT_FALSE(settings.detailScenario || settings.detailStrategy || settings.batchScenario ||
                     settings.batchStrategy)
            << what;
        controller().saveDocument(document);
        // The versions written come from the running build, not from the file: in "older
        // versions", the file's marketing version "0.9" comes back as "1.4".
        EXPECT_EQ(readFile(package + "/General.json").toStdString(),
                  "{\"appBundleVersion\":\"10\",\"appMarketingVersion\":\"1.4\",\"watchlistSymbols\":[],"
                  "\"lastTradingScenarioSettings\":{}}")
            << what;
        controller().closeDocument(document);
    }
    // None of the cases, not even zero bytes or a null watchlist, may raise an alert on the
    // window.
    EXPECT_TRUE(m_window->alerts.empty());
}

// Unknown keys at three levels are dropped by a save: "theme" at the top, "pinned" inside an entry
// and "chart" inside lastTradingScenarioSettings. The save writes only what the model holds.
TEST_F(WorkspaceTest, UnknownKeysAreGoneAfterASave)
{
    const QString package =
        makePackage("Unknown.quorvel",
                    {{"General.json", "{\"theme\":\"dark\",\"watchlistSymbols\":[{\"provider\":\"YahooFinance\","
                                      "\"identifier\":\"MSFT\",\"pinned\":true}],\"lastTradingScenarioSettings\":{"
                                      "\"chart\":1}}"}});
    const auto document = controller().openDocument(package);
    controller().saveDocument(document);
    EXPECT_EQ(readFile(package + "/General.json").toStdString(),
              "{\"appBundleVersion\":\"10\",\"appMarketingVersion\":\"1.4\",\"watchlistSymbols\":[{\"provider\":"
              "\"YahooFinance\",\"identifier\":\"MSFT\"}],\"lastTradingScenarioSettings\":{}}");
}

TEST_F(WorkspaceTest, AnUnreadableFileFailsTheOpenNamingTheFileAndWhatIsWrong)
{
    // This JSON parses fine, but its quoteInterval {"day":0} matches no interval, so the open
    // fails on validation and the message names the key path.
    const QByteArray scenario = "{\"lastTradingScenarioSettings\":{\"detailScenario\":{\"fromDateComponents\":{},"
                                "\"toDateComponents\":{},\"quoteInterval\":{\"day\":0},\"initialInvestment\":1}}}";
    struct Case {
        const char* what;
        QByteArray json;
        const char* says;
    };
    // The first case starts from a valid entry and deletes its identifier text, leaving
    // {"provider":"YahooFinance"} at index 0. For the byte-order-mark case, the three mark bytes
    // plus the five bytes of {"a": put the end of the data at offset 8.
    const std::vector<Case> cases = {
        {"entry without identifier", entries({{"YahooFinance", "MSFT"}}).replace(",\"identifier\":\"MSFT\"", ""),
         "The required key \"identifier\" is missing at \"watchlistSymbols[0]\"."},
        {"not JSON", "General", "The data is not valid JSON at offset 0: Invalid value."},
        // The offset counts from the file's first byte, the byte-order mark's three included.
        {"byte-order mark before no JSON", "\xEF\xBB\xBF{\"a\":", "The data is not valid JSON at offset 8:"},
        {"array at the top", "[]", "Expected an object at the top level but found an array."},
        {"an interval that is none", scenario,
         "The quote interval {\"day\":0} at \"lastTradingScenarioSettings.detailScenario.quoteInterval\" is none of "
         "the intervals from one minute to three months."},
    };
    // Working directories go to a temporary directory of this test alone.
    const QString temporary = path("tmp");
    // The directory must exist before the override points at it, because the loop later checks
    // that it is empty.
    ASSERT_TRUE(QDir().mkpath(temporary));
    // The override lives to the end of the test, so every failing open in the loop places its
    // working directory under the temporary directory.
    const TemporaryDirectoryOverride override(temporary);
    for (const Case& c : cases) {
        const QString package = makePackage(QString("%1.quorvel").arg(c.what), {{"General.json", c.json}});
        try {
            // The open must throw; reaching the next line means it returned a document.
            controller().openDocument(package);
            ADD_FAILURE() << c.what << ": opened";
        } catch (const WorkspaceDocument::Error& error) {
            const std::string description = error.description().toStdString();
            // Each description has three parts: a header naming the package path in curly quotes
            // and the file, the case's own detail, and the advice to correct or remove the file.
            EXPECT_NE(description.find("The workspace “" + package.toStdString() +
                                       "” could not be opened because its general properties “General.json” could "
                                       "not be read. "),
                      std::string::npos)
                << description;
            EXPECT_NE(description.find(c.says), std::string::npos) << description;
            EXPECT_NE(description.find("Correct the file, or remove it"), std::string::npos) << description;
        }
        // A failed open leaves no document registered with the controller.
        EXPECT_TRUE(controller().documents().empty()) << c.what;
        // The file must be byte-for-byte unchanged: a failed open neither rewrites nor repairs
        // General.json.
        EXPECT_EQ(readFile(package + "/General.json"), c.json) << c.what;
        // The failed open took its working directory with it.
        EXPECT_TRUE(contents(temporary).empty()) << c.what;
    }
}

// The same three mark bytes, this time before valid JSON, are skipped, and the entry still
// resolves to MSFT.
TEST_F(WorkspaceTest, AByteOrderMarkBeforeTheFileIsReadPast)
{
    const QString package =
        makePackage("Marked.quorvel", {{"General.json", "\xEF\xBB\xBF" + entries({{"YahooFinance", "MSFT"}})}});
    const auto document = controller().openDocument(package);
    EXPECT_EQ(ids(document->model()->watchlistEquities), (std::vector<QString>{"MSFT"}));
}

// Of the five entries, only the three naming "YahooFinance" reach the model, in file order. "?"
// and "OtherFinance" match no provider.
TEST_F(WorkspaceTest, EntriesResolveThroughTheWorkspaceProviderByNameInFileOrder)
{
    const QString package = makePackage("Watchlist.quorvel", {{"General.json", entries({{"YahooFinance", "MSFT"},
                                                                                        {"?", "GONE"},
                                                                                        {"OtherFinance", "AAPL"},
                                                                                        {"YahooFinance", "IBM"},
                                                                                        {"YahooFinance", "MSFT"}})}});
    const auto document = controller().openDocument(package);
    const auto& watchlist = document->model()->watchlistEquities;
    EXPECT_EQ(ids(watchlist), (std::vector<QString>{"MSFT", "IBM", "MSFT"}));
    ASSERT_EQ(watchlist.size(), 3u);
    // The provider hands back the same EquityInfo object for a repeated identifier, so the two
    // MSFT rows share one instance.
    EXPECT_EQ(watchlist[0], watchlist[2]) << "one equity, two rows";
    EXPECT_EQ(watchlist[0]->quoteProvider().lock(), m_provider);
    // However many entries resolve, the open asks for exactly one refresh, and it is for this
    // document's model.
    ASSERT_EQ(m_refreshedModels.size(), 1u);
    EXPECT_EQ(m_refreshedModels[0], document->model());

    // The entries not shown are written back where they were.
    controller().saveDocument(document);
    // A save with no edits writes all five entries back in their original positions. This includes
    // the unresolved ones and the duplicate MSFT.
    EXPECT_EQ(GeneralProperties::decoded(readFile(package + "/General.json")).watchlistSymbols,
              (std::vector<GeneralProperties::WatchlistEntry>{{"YahooFinance", "MSFT"},
                                                              {"?", "GONE"},
                                                              {"OtherFinance", "AAPL"},
                                                              {"YahooFinance", "IBM"},
                                                              {"YahooFinance", "MSFT"}}));
}

// A workspace written by a build that knows another provider loses none of that provider's entries by being
// opened, edited and saved here.
TEST_F(WorkspaceTest, EntriesNoProviderResolvesAreKeptAsReadInTheirPlacesWhateverTheWatchlistBecomes)
{
    // Two OtherSource entries and a "?" entry sit between and after the YahooFinance ones, so the
    // cases can show where the kept entries end up.
    const QByteArray json = "{\"appBundleVersion\":\"12\",\"watchlistSymbols\":["
                            "{\"provider\":\"OtherSource\",\"identifier\":\"BRK.B\"},"
                            "{\"provider\":\"YahooFinance\",\"identifier\":\"AAPL\"},"
                            "{\"provider\":\"OtherSource\",\"identifier\":\"MSFT\"},"
                            "{\"provider\":\"YahooFinance\",\"identifier\":\"VTI\"},"
                            "{\"provider\":\"?\",\"identifier\":\"GONE\"}]}";
    using Entries = std::vector<std::pair<QString, QString>>;
    struct Case {
        const char* edit;
        std::vector<const char*> watchlist; // what the user left in the watchlist, all of this workspace's provider
        Entries saved;
    };
    const std::pair<QString, QString> brk{"OtherSource", "BRK.B"}, msft{"OtherSource", "MSFT"}, gone{"?", "GONE"};
    const auto yahoo = [](const char* id) { return std::pair<QString, QString>{"YahooFinance", id}; };
    // The kept entries stay fixed, and the watchlist refills the YahooFinance slots (positions 1
    // and 3) in order; any extra equities go after the last entry. In "the first removed", {VTI}
    // fills slot 1 and slot 3 disappears, giving brk, VTI, msft, gone. In "reordered", the slots
    // become VTI, then AAPL.
    const std::vector<Case> cases = {
        {"none", {"AAPL", "VTI"}, {brk, yahoo("AAPL"), msft, yahoo("VTI"), gone}},
        {"one added at the end", {"AAPL", "VTI", "IBM"}, {brk, yahoo("AAPL"), msft, yahoo("VTI"), gone, yahoo("IBM")}},
        {"the first removed", {"VTI"}, {brk, yahoo("VTI"), msft, gone}},
        {"reordered", {"VTI", "AAPL"}, {brk, yahoo("VTI"), msft, yahoo("AAPL"), gone}},
        {"all removed", {}, {brk, msft, gone}},
    };
    for (const Case& c : cases) {
        const QString package = makePackage(QString("%1.quorvel").arg(c.edit), {{"General.json", json}});
        auto document = controller().openDocument(package);
        // Every case opens the same file, so the model always starts as AAPL, VTI.
        EXPECT_EQ(ids(document->model()->watchlistEquities), (std::vector<QString>{"AAPL", "VTI"})) << c.edit;
        std::vector<std::shared_ptr<EquityInfo>> watchlist;
        for (const char* id : c.watchlist)
            watchlist.push_back(m_provider->equityInfo(id));
        // Replacing the model's vector stands in for the user's edit before saving.
        document->model()->watchlistEquities = watchlist;
        controller().saveDocument(document);
        const auto saved = GeneralProperties::decoded(readFile(package + "/General.json")).watchlistSymbols;
        // watchlistSymbols is checked for presence before it is dereferenced below.
        ASSERT_TRUE(saved) << c.edit;
        Entries written;
        for (const auto& entry : *saved)
            written.emplace_back(entry.provider, entry.identifier);
        EXPECT_EQ(written, c.saved) << c.edit;
        controller().closeDocument(document);

        // Read back, the same equities show, and a save without changes writes the same file.
        const QByteArray file = readFile(package + "/General.json");
        document = controller().openDocument(package);
        std::vector<QString> shown;
        for (const char* id : c.watchlist)
            shown.push_back(id);
        // Reopening shows exactly the edited watchlist, because the kept entries again resolve to
        // nothing.
        EXPECT_EQ(ids(document->model()->watchlistEquities), shown) << c.edit;
        controller().saveDocument(document);
        EXPECT_EQ(readFile(package + "/General.json"), file) << c.edit;
        controller().closeDocument(document);
    }
}

// With isRunningUnderTest set, every entry resolves through the document's own provider named
// "Nominal", even the "?" and empty provider names. The first portfolio manager uses that same
// provider.
TEST_F(WorkspaceTest, UnderTestEveryEntryResolvesThroughTheNominalProviderAndNoSharedProviderIsMade)
{
    m_services->isRunningUnderTest = true;
    const QString package = makePackage(
        "Nominal.quorvel", {{"General.json", entries({{"YahooFinance", "MSFT"}, {"?", "GONE"}, {"", "IBM"}})}});
    const auto document = controller().openDocument(package);
    EXPECT_EQ(ids(document->model()->watchlistEquities), (std::vector<QString>{"MSFT", "GONE", "IBM"}));
    const auto provider = document->model()->portfolioManagers.at(0)->quoteProvider();
    EXPECT_EQ(provider, document->nominalQuoteProviderUnderTest());
    EXPECT_EQ(provider->name(), "Nominal");
    EXPECT_EQ(document->model()->watchlistEquities[0]->quoteProvider().lock(), provider);
    // A new document is made under test as well; a request count of zero shows that neither it nor
    // the open asked for the shared provider.
    controller().newDocument();
    EXPECT_EQ(m_sharedProviderRequests, 0);
}

TEST_F(WorkspaceTest, TheWatchlistSurvivesASaveWhateverDataSourceTheSharedProviderReads)
{
    // Saved while reading the cache alone (the provider then has no name), reopened on the network, then
    // the other way round.
    const QString package = makePackage("Sources.quorvel", {{"General.json", entries({{"YahooFinance", "MSFT"}})}});
    // The names "", "YahooFinance", "" cover a save with an unnamed provider, a save with a named
    // one, and back again, with a reopen between each. Every time, the entry must still read
    // "YahooFinance".
    for (const char* savingName : {"", "YahooFinance", ""}) {
        const auto document = controller().openDocument(package);
        // Stops this pass if an earlier save lost MSFT, since the later check would then be
        // meaningless.
        ASSERT_EQ(ids(document->model()->watchlistEquities), std::vector<QString>{"MSFT"}) << savingName;
        m_provider->setName(savingName);
        controller().saveDocument(document);
        controller().closeDocument(document);
        EXPECT_TRUE(readFile(package + "/General.json")
                        .contains("{\"provider\":\"YahooFinance\",\"identifier\":"
                                  "\"MSFT\"}"))
            << savingName;
    }
}

TEST_F(WorkspaceTest, AnEquityWhoseProviderIsGoneIsSavedWithAQuestionMarkAndDroppedAtTheNextOpen)
{
    const auto document = controller().newDocument();
    {
        // The ephemeral provider bears the same name as the real one, but it goes out of scope at
        // the end of this block. ORPHAN's provider can then no longer be locked, so the save
        // writes "?" for it, not the name.
        const auto ephemeral = std::make_shared<NamedQuoteProvider>("YahooFinance");
        document->model()->watchlistEquities = {m_provider->equityInfo("MSFT"), ephemeral->equityInfo("ORPHAN"),
                                                m_provider->equityInfo("IBM")};
    }
    const QString package = path("Orphan.quorvel");
    controller().saveDocumentAs(document, package);
    EXPECT_EQ(GeneralProperties::decoded(readFile(package + "/General.json")).watchlistSymbols,
              (std::vector<GeneralProperties::WatchlistEntry>{
                  {"YahooFinance", "MSFT"}, {"?", "ORPHAN"}, {"YahooFinance", "IBM"}}));
    controller().closeDocument(document);
    // Reopening drops ORPHAN because "?" matches no provider outside test mode, leaving MSFT and
    // IBM.
    EXPECT_EQ(ids(controller().openDocument(package)->model()->watchlistEquities),
              (std::vector<QString>{"MSFT", "IBM"}));
}

TEST_F(WorkspaceTest, ScenarioSettingsSurviveSaveAndReopenExactly)
{
    const auto document = controller().newDocument();
    InvestmentStrategy strategy = InvestmentStrategy::defaultStrategy();
    // The greatest finite Decimal must be written as plain digits and read back equal.
    strategy.targetBuyMax = Decimal::greatestFiniteMagnitude();
    strategy.targetBuySpread = Decimal::fromString("0.1");
    // "0.30" keeps its trailing zero through save and reopen, as the string check below shows.
    strategy.stopLossSellSlice = Decimal::fromString("0.30");
    InvestmentScenario scenario = InvestmentScenario::defaultScenario();
    // Thirty-eight significant digits, which must be written and read back with none rounded away.
    scenario.initialInvestment = Decimal::fromString("1234.5678901234567890123456789012345678");
    document->model()->tradingScenarioSettings.batchStrategy = strategy;
    document->model()->tradingScenarioSettings.detailScenario = scenario;

    const QString package = path("Scenarios.quorvel");
    controller().saveDocumentAs(document, package);
    const std::string json = readFile(package + "/General.json").toStdString();
    // The expected text is the digit string followed by 127 zeros and a comma: a plain integer
    // with no exponent and no decimal point.
    EXPECT_NE(json.find("\"targetBuyMax\":340282366920938463463374607431768211455" + std::string(127, '0') + ","),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"targetBuySpread\":0.1,"), std::string::npos) << json;
    // The closing brace right after initialInvestment shows that it is the last member written in
    // its object.
    EXPECT_NE(json.find("\"initialInvestment\":1234.5678901234567890123456789012345678}"), std::string::npos) << json;
    controller().closeDocument(document);

    const auto& settings = controller().openDocument(package)->model()->tradingScenarioSettings;
    ASSERT_TRUE(settings.batchStrategy && settings.detailScenario);
    // Only the two slots that were set come back; the two left unset stay empty after the reopen.
    EXPECT_FALSE(settings.detailStrategy || settings.batchScenario);
    EXPECT_EQ(settings.batchStrategy->targetBuyMax, Decimal::greatestFiniteMagnitude());
    EXPECT_EQ(settings.batchStrategy->targetBuySpread.toStdString(), "0.1");
    EXPECT_EQ(settings.batchStrategy->stopLossSellSlice.toStdString(), "0.30");
    EXPECT_EQ(settings.detailScenario->initialInvestment.toStdString(), "1234.5678901234567890123456789012345678");
    // The default scenario's date components and quote interval also compare equal after the round
    // trip.
    EXPECT_EQ(settings.detailScenario->fromDateComponents, scenario.fromDateComponents);
    EXPECT_EQ(settings.detailScenario->quoteInterval, scenario.quoteInterval);
}
