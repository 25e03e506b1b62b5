#pragma once

#include "InvestmentScenario.h"
#include "InvestmentStrategy.h"
#include "WorkspaceDocument.h"

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace quorvel {

class JsonObjectReader;
class JsonWriter;

// The contents of "General.json": the build that saved the workspace, its watchlist and the last settings
// of the scenario panes. The file is one compact JSON object; an absent member is left out (null is never
// written). Reading follows the typed rules: a required key that is missing, null or of the wrong type
// fails the whole file, null counts as absent for an optional member, and unknown keys are ignored (so they
// are gone after the next save).
struct WorkspaceDocument::GeneralProperties {
    // One watched equity: the name of its quote provider when saved ("?" when the provider was gone) and
    // its identifier within that provider. Both keys are required.
    struct WatchlistEntry {
        QString provider;
        QString identifier;

        void encode(JsonWriter& writer) const;
        static WatchlistEntry decode(const JsonObjectReader& object);

        friend bool operator==(const WatchlistEntry&, const WatchlistEntry&) = default;
    };

    // The last scenario and strategy of the single-run ("detail…") and batch panes; each member optional.
    struct RegressionSettings {
        std::optional<InvestmentScenario> detailScenario;
        std::optional<InvestmentStrategy> detailStrategy;
        std::optional<InvestmentScenario> batchScenario;
        std::optional<InvestmentStrategy> batchStrategy;

        void encode(JsonWriter& writer) const;
        static RegressionSettings decode(const JsonObjectReader& object);
    };

    std::optional<QString> appBundleVersion;                       // "appBundleVersion"
    std::optional<QString> appMarketingVersion;                    // "appMarketingVersion"
    std::optional<std::vector<WatchlistEntry>> watchlistSymbols;   // "watchlistSymbols"
    std::optional<RegressionSettings> lastTradingScenarioSettings; // "lastTradingScenarioSettings"

    // Compact UTF-8 JSON, members in declaration order. Throws JsonError for a value JSON cannot hold.
    QByteArray encoded() const;
    // Throws JsonError for anything but a JSON object that follows the rules above.
    static GeneralProperties decoded(const QByteArray& utf8);
};

} // namespace quorvel
