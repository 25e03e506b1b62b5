/*
 * The settings half of the application delegate: each setter writes its value through a
 * UserDefaultsBacked field and emits the matching change signal, while the price adjustment is
 * kept directly in the user defaults as an integer menu tag. The tag map is the single table both
 * directions of the tag lookup walk. A stored value that is missing, not a number or not in the
 * map reads back as adjustedForSplits, so every read gives an adjustment that has a tag.
 */
#include "AppDelegate.h"

namespace quorvel {

namespace {

// Writes a setting and tells observers when its value changed.
template <typename T, typename Signal>
void store(AppDelegate* delegate, const UserDefaultsBacked<T>& setting, const T& newValue, Signal signal)
{
    // The old value is read before the write so that observers hear only of real changes: storing
    // false over a stored false still writes, but emits nothing.
    const T oldValue = setting.value();
    setting.setValue(newValue);
    if (oldValue != newValue)
        emit(delegate->*signal)(newValue);
}

} // namespace

// Made with new and never deleted, so the delegate is still there whatever static objects are torn
// down at exit.
AppDelegate& AppDelegate::shared()
{
    // Lives for the whole process, like the application it serves.
    static AppDelegate* const delegate = new AppDelegate(UserDefaults::standard());
    return *delegate;
}

// The key strings are what the user defaults hold: renaming one leaves the value stored under the
// old key unread.
AppDelegate::AppDelegate(UserDefaults& userDefaults, QObject* parent)
    : QObject(parent), m_userDefaults(&userDefaults), m_lastAppBundleVersion{QStringLiteral("lastAppBundleVersion"),
                                                                             QString(), &userDefaults},
      m_wantsPrereleaseUpdates{QStringLiteral("wantsPrereleaseUpdates"), false, &userDefaults},
      m_showNetworkActivityWindow{QStringLiteral("showNetworkActivityWindow"), false, &userDefaults},
      m_preferLocalTimeZone{QStringLiteral("preferLocalTimeZone"), false, &userDefaults},
      m_indicateFetchedRows{QStringLiteral("indicateFetchedRows"), false, &userDefaults},
      m_diagnosticToolsEnabled{QStringLiteral("diagnosticToolsEnabled"), false, &userDefaults}
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::setLastAppBundleVersion(const QString& version)
{
    store(this, m_lastAppBundleVersion, version, &AppDelegate::lastAppBundleVersionChanged);
}

void AppDelegate::setWantsPrereleaseUpdates(bool wants)
{
    store(this, m_wantsPrereleaseUpdates, wants, &AppDelegate::wantsPrereleaseUpdatesChanged);
}

void AppDelegate::setShowNetworkActivityWindow(bool show)
{
    store(this, m_showNetworkActivityWindow, show, &AppDelegate::showNetworkActivityWindowChanged);
}

void AppDelegate::setPreferLocalTimeZone(bool prefer)
{
    store(this, m_preferLocalTimeZone, prefer, &AppDelegate::preferLocalTimeZoneChanged);
}

void AppDelegate::setIndicateFetchedRows(bool indicate)
{
    store(this, m_indicateFetchedRows, indicate, &AppDelegate::indicateFetchedRowsChanged);
}

void AppDelegate::setDiagnosticToolsEnabled(bool enabled)
{
    store(this, m_diagnosticToolsEnabled, enabled, &AppDelegate::diagnosticToolsEnabledChanged);
}

QuoteQuery::PriceAdjustment AppDelegate::quotePriceAdjustment() const
{
    // A missing value or one that does not convert to an int becomes no tag; a stored 3 gives
    // adjustedForSplitsAndDividends, a stored "abc" or 9 gives adjustedForSplits.
    const QVariant stored = m_userDefaults->object(priceAdjustmentUserDefaultsKey());
    bool isNumber = false;
    const int tag = stored.toInt(&isNumber);
    return priceAdjustmentForTag(stored.isValid() && isNumber ? std::optional<int>(tag) : std::nullopt);
}

const std::vector<std::pair<QuoteQuery::PriceAdjustment, int>>& AppDelegate::priceAdjustmentUserDefaultsMap()
{
    using Adjustment = QuoteQuery::PriceAdjustment;
    // These numbers are written to the settings, so changing one reinterprets every stored choice;
    // the application menu reads the entries by index 0 to 2.
    static const std::vector<std::pair<Adjustment, int>> map{
        {Adjustment::marketNominal, 1},
        {Adjustment::adjustedForSplits, 2},
        {Adjustment::adjustedForSplitsAndDividends, 3},
    };
    return map;
}

QuoteQuery::PriceAdjustment AppDelegate::priceAdjustmentForTag(std::optional<int> tag)
{
    // A linear search of the map: tag 2 gives adjustedForSplits by its entry, while tag 7 or no
    // tag falls through to the same adjustedForSplits as the default.
    if (tag) {
        for (const auto& [adjustment, itemTag] : priceAdjustmentUserDefaultsMap()) {
            if (itemTag == *tag)
                return adjustment;
        }
    }
    return QuoteQuery::PriceAdjustment::adjustedForSplits;
}

std::optional<int> AppDelegate::tagForPriceAdjustment(QuoteQuery::PriceAdjustment adjustment)
{
    // An adjustment without an entry gives no tag, which choosePriceAdjustment turns into removing
    // the stored setting.
    for (const auto& [entry, tag] : priceAdjustmentUserDefaultsMap()) {
        if (entry == adjustment)
            return tag;
    }
    return std::nullopt;
}

} // namespace quorvel
