/*
 * Tests the holdings and gain/loss exporters, which turn a `PortfolioDataSlice` of daily snapshots
 * into rows. `sliceOf` builds the slice from given snapshots, trading summaries, currencies and
 * equities. The tests check the row count, the save-panel title, the default file name, each row's
 * cell texts and the column titles. The last test drives an `ExportController` through a real
 * `QFileDialog` and checks that the proposed name saves as a ".csv" file.
 */
#include "PortfolioGainLossExporter.h"
#include "PortfolioHoldingsExporter.h"

#include "EventLoop.h"
#include "ExportController.h"
#include "ExporterTestSupport.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::currency;
using test::dec;
using test::rowTexts;
using Rows = std::vector<std::vector<std::string>>;
using Group = PortfolioSnapshotGroup;

// A slice of the fixture's portfolio over 1…10 March 2026 with the given daily snapshots.
PortfolioDataSlice sliceOf(test::ExportFixture& f, std::vector<Group::DailySnapshot> days,
                           Group::TradingSummaries summaries, Group::Currencies currencies, Group::Equities equities)
{
    PortfolioDataSlice slice(f.portfolio, PortfolioDataSlice::DayRange({2026, 3, 1}, {2026, 3, 10}));
    slice.updateNominalDateRange();
    // The vectors passed by value are moved into the group, so the caller's arguments are not
    // copied a second time.
    slice.snapshotGroup =
        std::make_shared<Group>(std::move(days), std::move(summaries), std::move(currencies), std::move(equities));
    return slice;
}

// Joins each field name with its column title as "name=Title", so one comparison checks both the
// column order and the titles.
QStringList titles(const ExportBroker& broker)
{
    QStringList all;
    for (const QString& name : broker.allFieldNames())
        all.append(name + "=" + broker.columnTitleForFieldName(name));
    return all;
}

TEST(PortfolioHoldingsExporter, WritesEachHoldingAtTheEndOfTheSlice)
{
    test::ExportFixture f;
    const auto abc = f.equity("ABC", "USD");
    PortfolioSnapshot last;
    last.setCurrencySnapshot(currency("USD"), {dec("0.5"), dec("0"), dec("1")});
    last.setCurrencySnapshot(currency("EUR"), {dec("250"), dec("0"), dec("1.2")});
    last.setCurrencySnapshot(currency("JPY"), {dec("1000"), dec("0"), std::nullopt});
    last.setEquitySnapshot(f.xyz, {dec("100"), dec("12.50"), dec("1000"), dec("0")});
    last.setEquitySnapshot(abc, {dec("3"), std::nullopt, dec("90"), dec("0")});
    const auto slice =
        sliceOf(f, {{{2026, 3, 10}, last}}, {}, {currency("USD"), currency("EUR"), currency("JPY")}, {f.xyz, abc});

    const auto exporter = PortfolioHoldingsExporter::make(slice, nullptr);
    // Five rows: three currencies and two equities, each taken from the last snapshot.
    ASSERT_EQ(exporter->totalNumberOfItems(), 5);
    EXPECT_EQ(exporter->titleForSavePanel(), "Exporting holdings as of 3/10/2026.");
    // The date's slashes appear as hyphens in the file name.
    EXPECT_EQ(exporter->defaultFilename(), "Retirement 3-10-2026");
    // date, kind, symbol, name, sharesHeld, marketPrice, marketValue, averagePrice, costBase, marketGain,
    // portfolioCurrency
    const Rows expected{
        {"3/10/2026", "Cash", "EUR", "Euro", "250", "-", "$300.00", "-", "-", "-", "-"},
        {"3/10/2026", "Cash", "JPY", "Japanese Yen", "1,000", "-", "-", "-", "-", "-", "-"},
        {"3/10/2026", "Cash", "USD", "US Dollar", "0.5", "-", "$0.50", "-", "-", "-", "-"},
        {"3/10/2026", "Shares", "ABC", "-", "3", "-", "-", "$30.00", "$90.00", "-", "USD"},
        {"3/10/2026", "Shares", "XYZ", "Xyz Industries", "100", "$15.00", "$1,500.00", "$10.00", "$1,000.00", "$500.00",
         "USD"},
    };
    for (size_t row = 0; row < expected.size(); ++row)
        EXPECT_EQ(rowTexts(*exporter, static_cast<int64_t>(row)), expected[row]) << "row " << row;

    EXPECT_EQ(titles(*exporter),
              (QStringList{"date=Date", "kind=Kind", "symbol=Symbol", "name=Name", "sharesHeld=Shares Held",
                           "marketPrice=Share Price \u2020", "marketValue=Total Market Value \u2020",
                           "averagePrice=Average Cost \u2020", "costBase=Adj. Cost Base \u2020",
                           "marketGain=Total Market Gain \u2020", "portfolioCurrency=Portfolio Currency \u2020"}));
}

TEST(PortfolioHoldingsExporter, NamesTheFileWithTheDateTextOfTheColumn)
{
    QTemporaryDir directory;
    UserDefaults defaults(directory.filePath("defaults.ini"));
    defaults.set(QStringLiteral("{\"fieldDelimiter\":\"comma\",\"includesHeaderRow\":true,\"fieldOrder\":[],"
                                "\"useDateFormatString\":true,\"dateFormatString\":\"yyyy-MM-dd\","
                                "\"negativeNumbersAccountingStyle\":true,\"includeThousandsSeparator\":true,"
                                "\"includeCurrencySymbol\":true}"),
                 QStringLiteral("portfolioHoldingsExportConfiguration"));
    test::ExportFixture f;
    PortfolioSnapshot last;
    last.setCurrencySnapshot(currency("USD"), {dec("5"), dec("5"), dec("1")});
    const auto exporter =
        PortfolioHoldingsExporter::make(sliceOf(f, {{{2026, 3, 10}, last}}, {}, {currency("USD")}, {}), &defaults);
    // The stored record turns on "yyyy-MM-dd", and the title and file name follow the date
    // column's text.
    EXPECT_EQ(exporter->cellText(0, PortfolioHoldingsExportField::date), "2026-03-10");
    EXPECT_EQ(exporter->titleForSavePanel(), "Exporting holdings as of 2026-03-10.");
    EXPECT_EQ(exporter->defaultFilename(), "Retirement 2026-03-10");
}

TEST(PortfolioGainLossExporter, WritesTheGainsOfEachEquityTradedInTheSlice)
{
    test::ExportFixture f;
    const auto loss = f.equity("LOSS", "USD", "Loss Makers");
    const auto held = f.equity("HELD", "USD");
    PortfolioSnapshot first;
    first.setEquitySnapshot(f.xyz, {dec("10"), std::nullopt, dec("1350"), dec("100")});
    first.setEquitySnapshot(held, {dec("1"), std::nullopt, dec("1"), dec("0")});
    PortfolioSnapshot last;
    last.setEquitySnapshot(f.xyz, {dec("6"), std::nullopt, dec("810"), dec("370")});
    last.setEquitySnapshot(loss, {dec("0"), std::nullopt, dec("0"), dec("-25")});
    last.setEquitySnapshot(held, {dec("1"), std::nullopt, dec("1"), dec("0")});
    // The five values show up as shares bought, shares sold, cost base added, cost base disposed
    // and proceeds; HELD has no summary, so it gets no row.
    const Group::TradingSummaries summaries{
        {f.xyz, {dec("0"), dec("4"), dec("0"), dec("-540"), dec("810")}},
        {loss, {dec("2"), dec("2"), dec("100"), dec("-100"), dec("75")}},
    };
    const Group::Equities equities{f.xyz, loss, held};

    const auto exporter = PortfolioGainLossExporter::make(
        sliceOf(f, {{{2026, 3, 1}, first}, {{2026, 3, 10}, last}}, summaries, {currency("USD")}, equities), nullptr);
    // Two rows: only the equities with a trading summary are listed.
    ASSERT_EQ(exporter->totalNumberOfItems(), 2);
    EXPECT_EQ(exporter->titleForSavePanel(), "Exporting gains/losses from 3/1/2026 to 3/10/2026.");
    EXPECT_EQ(exporter->defaultFilename(), "Retirement 3-10-2026");
    // openingDate, closingDate, symbol, name, sharesBought, sharesSold, sharesNet, costBaseAdded,
    // costBaseDisposed, proceedsOfSale, capitalGain, portfolioCurrency
    const Rows expected{
        {"3/1/2026", "3/10/2026", "LOSS", "Loss Makers", "2", "2", "0", "$100.00", "($100.00)", "$75.00", "($25.00)",
         "USD"},
        {"3/1/2026", "3/10/2026", "XYZ", "Xyz Industries", "0", "4", "6", "$0.00", "($540.00)", "$810.00", "$270.00",
         "USD"},
    };
    for (size_t row = 0; row < expected.size(); ++row)
        EXPECT_EQ(rowTexts(*exporter, static_cast<int64_t>(row)), expected[row]) << "row " << row;

    // With one snapshot nothing was realised within the slice.
    const auto single = PortfolioGainLossExporter::make(
        sliceOf(f, {{{2026, 3, 10}, last}}, summaries, {currency("USD")}, equities), nullptr);
    for (int64_t row = 0; row < 2; ++row)
        EXPECT_EQ(single->cellText(row, PortfolioGainLossExportField::capitalGain), "$0.00") << row;

    EXPECT_EQ(titles(*exporter),
              (QStringList{"openingDate=Opening Date", "closingDate=Closing Date", "symbol=Symbol", "name=Name",
                           "sharesBought=Shares Bought", "sharesSold=Shares Sold", "sharesNet=Net Shares",
                           "costBaseAdded=Cost Base Added \u2020", "costBaseDisposed=Cost Base Sold \u2020",
                           "proceedsOfSale=Proceeds of Sale \u2020", "capitalGain=Capital Gain \u2020",
                           "portfolioCurrency=Portfolio Currency \u2020"}));
}

// The user opens the save panel in a folder and confirms the proposed name as the panel shows it.
std::optional<bool> exportThroughTheSavePanel(const std::shared_ptr<ExportBroker>& exporter, const QString& folder)
{
    // A shown window for the controller to open the panel on.
    QWidget window;
    window.show();
    ExportController controller(exporter);
    controller.filePanelChooser = [&](QFileDialog& panel) -> std::optional<QString> {
        auto* name = panel.findChild<QLineEdit*>("fileNameEdit");
        const QString proposed = name ? name->text() : QString();
        // The proposed text is read first and put back after the folder change, so what is
        // confirmed is the name the panel proposed.
        panel.setDirectory(folder);
        if (name)
            name->setText(proposed);
        static_cast<QDialog&>(panel).accept(); // the panel's own checks of the confirmed name
        // A name the panel refused leaves it not accepted, which counts as a cancelled export.
        if (panel.result() != QDialog::Accepted || panel.selectedFiles().isEmpty())
            return std::nullopt;
        return panel.selectedFiles().first();
    };
    std::optional<bool> written;
    controller.beginExport(&window, [&](bool done) { written = done; });
    // If the completion callback never runs, `written` stays empty and the caller's check against
    // true fails.
    test::spinUntil([&] { return written.has_value(); });
    return written;
}

TEST(PortfolioSliceExporters, DefaultNamesSaveThroughTheSavePanel)
{
    test::ExportFixture f;
    // The '/' in the portfolio name must not reach the file name; both exporters propose
    // "Retirement-Spouse 3-10-2026".
    f.portfolio->name = QStringLiteral("Retirement/Spouse");
    PortfolioSnapshot first;
    first.setEquitySnapshot(f.xyz, {dec("10"), dec("12.50"), dec("100"), dec("0")});
    PortfolioSnapshot last;
    last.setCurrencySnapshot(currency("USD"), {dec("5"), dec("5"), dec("1")});
    last.setCurrencySnapshot(currency("EUR"), {dec("0"), dec("0"), dec("1.2")});
    last.setEquitySnapshot(f.xyz, {dec("10"), dec("12.50"), dec("100"), dec("0")});
    const Group::TradingSummaries summaries{{f.xyz, {dec("10"), dec("0"), dec("100"), dec("0"), dec("0")}}};
    const auto slice =
        sliceOf(f, {{{2026, 3, 1}, first}, {{2026, 3, 10}, last}}, summaries, {currency("USD")}, {f.xyz});

    QTemporaryDir folder;
    const std::shared_ptr<ExportBroker> exporters[] = {PortfolioHoldingsExporter::make(slice, nullptr),
                                                       PortfolioGainLossExporter::make(slice, nullptr)};
    for (const auto& exporter : exporters) {
        ASSERT_GT(exporter->totalNumberOfItems(), 0);
        const QString name = exporter->defaultFilename().value_or(QString());
        EXPECT_EQ(name, "Retirement-Spouse 3-10-2026");
        EXPECT_EQ(exportThroughTheSavePanel(exporter, folder.path()), true) << name.toStdString();
        // Confirmed without an extension, the name gets the chosen type's.
        const QString saved = name + QStringLiteral(".csv");
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{saved});
        // Removing the file leaves the folder empty, so the next exporter's check sees only its
        // own file.
        QFile::remove(QDir(folder.path()).filePath(saved));
    }
}

} // namespace
} // namespace quorvel
