/*
 * Tests AppDelegate's settings against a UserDefaults store kept in a temporary directory.
 * Settings read as empty or false until stored, ignore stored values of another type, and carry
 * over to a store reopened on the same file. Setters notify only when a value changes, and stored
 * price-adjustment tags map to adjustments with adjustedForSplits as the fallback.
 */
#include "AppDelegate.h"

#include "QuoteDataSourceDidChange.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace quorvel;
using Adjustment = QuoteQuery::PriceAdjustment;

namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Held by pointer so a test can reopen the store on the same file; declared before delegate
    // because members are initialised in order and delegate binds to *defaults.
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir.filePath("settings.ini"));
    AppDelegate delegate{*defaults};
};

} // namespace

TEST_F(AppDelegateTest, SettingsDefaultUntilStoredAndIgnoreValuesOfAnotherType)
{
    EXPECT_EQ(delegate.lastAppBundleVersion(), QString());
    EXPECT_FALSE(delegate.preferLocalTimeZone());
    EXPECT_FALSE(delegate.indicateFetchedRows());
    EXPECT_FALSE(delegate.diagnosticToolsEnabled());

    // Each key gets a value of the wrong type, a string for a flag and a bool for the version, so
    // the getters keep their defaults.
    defaults->set(QStringLiteral("yes please"), "preferLocalTimeZone");
    defaults->set(true, "lastAppBundleVersion");
    EXPECT_FALSE(delegate.preferLocalTimeZone());
    EXPECT_EQ(delegate.lastAppBundleVersion(), QString());

    delegate.setDiagnosticToolsEnabled(true);
    delegate.setLastAppBundleVersion("42");
    // A second delegate over a reopened store reads what the first one wrote.
    defaults = std::make_unique<UserDefaults>(dir.filePath("settings.ini"));
    AppDelegate reopened(*defaults);
    EXPECT_TRUE(reopened.diagnosticToolsEnabled());
    EXPECT_EQ(reopened.lastAppBundleVersion(), "42");
}

TEST_F(AppDelegateTest, ObserversHearOnlyRealChanges)
{
    QSignalSpy spy(&delegate, &AppDelegate::preferLocalTimeZoneChanged);
    delegate.setPreferLocalTimeZone(false);
    EXPECT_EQ(spy.count(), 0);
    // Setting through the property system reaches the same notifier, whose argument is the new
    // value.
    delegate.setProperty("preferLocalTimeZone", true);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_TRUE(delegate.property("preferLocalTimeZone").toBool());
    delegate.setPreferLocalTimeZone(true);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(AppDelegateTest, PriceAdjustmentReadsStoredTagAndFallsBackToSplits)
{
    EXPECT_EQ(delegate.quotePriceAdjustment(), Adjustment::adjustedForSplits);
    const auto key = AppDelegate::priceAdjustmentUserDefaultsKey();
    EXPECT_EQ(key, "quotePriceAdjustment");

    struct Case {
        QVariant stored;
        Adjustment expected;
    };
    // The last two stored values are a number that no tag matches and a value of another type, and
    // both read as adjustedForSplits.
    for (const auto& c : std::vector<Case>{
             {*AppDelegate::tagForPriceAdjustment(Adjustment::marketNominal), Adjustment::marketNominal},
             {*AppDelegate::tagForPriceAdjustment(Adjustment::adjustedForSplitsAndDividends),
              Adjustment::adjustedForSplitsAndDividends},
             {99, Adjustment::adjustedForSplits},
             {QStringLiteral("splits"), Adjustment::adjustedForSplits},
         }) {
        defaults->set(c.stored, key);
        EXPECT_EQ(delegate.quotePriceAdjustment(), c.expected) << c.stored.toString().toStdString();
    }
    // The snapshot adjustment has no tag, so it cannot be stored.
    EXPECT_FALSE(AppDelegate::tagForPriceAdjustment(Adjustment::marketNominalSnapshot));
    EXPECT_EQ(AppDelegate::priceAdjustmentForTag(std::nullopt), Adjustment::adjustedForSplits);
}

TEST(AppDelegate, SharedInstanceIsOneAndNamesItsNotification)
{
    EXPECT_EQ(&AppDelegate::shared(), &AppDelegate::shared());
    EXPECT_EQ(QuoteDataSourceDidChange::name(), "AppDelegate.quoteDataSourceChanged");
}
