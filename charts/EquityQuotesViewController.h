#pragma once

#include "AttributedText.h"
#include "CurrentEquityHaving.h"
#include "DecimalNumberFormatter.h"
#include "EquityEvent.h"
#include "Quote.h"
#include "QuoteFetchResult.h"
#include "QuoteProviderError.h"
#include "QuoteQuery.h"
#include "Result.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

class QLabel;

namespace quorvel {

class QuoteChartView;

// A tab of the equity pane that charts the equity's quotes: the overview and the history tab. It keeps the
// equity, the quotes shown and the equity's events; owns the quote chart (in presentation mode, its tooltips
// from tooltip()) and the price-adjustment caption, which the subclass places; fetches through the equity's own
// quote provider, each request through a new PriceAdjuster, applying on the main queue only the answer to the
// latest request of each kind (quotes, events), whatever order the answers arrive in, and none about an equity
// the tab no longer shows; and presents failed fetches. Main thread only.
class EquityQuotesViewController : public QWidget, public CurrentEquityHaving {
    Q_OBJECT

public:
    ~EquityQuotesViewController() override;

    std::shared_ptr<EquityInfo> currentEquity() const override { return m_currentEquity; }

    QuoteChartView* quoteChartView() const { return m_quoteChartView; }
    QLabel* priceAdjustmentLabel() const { return m_priceAdjustmentLabel; }
    const std::vector<Quote>& currentQuotes() const { return m_currentQuotes; }
    const std::vector<EquityEvent>& allEquityEvents() const { return m_allEquityEvents; }

    // The present moment; the system clock unless a test sets another.
    void setClock(std::function<Date()> now) { m_now = std::move(now); }
    // Shows a failed fetch to the user; a window-modal alert unless replaced.
    void setErrorPresenter(std::function<void(std::exception_ptr)> present) { m_presentError = std::move(present); }

    virtual void loadQuotes() = 0;
    virtual void loadEquityEvents() = 0;
    // Asks again for what the latest requests failed to bring (the quotes, the events or both), as when the quote
    // service answers again after it could not be reached; nothing when they brought it or are still under way.
    // The user asked for none of these requests: one that fails again shows what it brings without an alert.
    void reloadFailedFetches();
    // Shows the caption that the preferred price adjustment gives the quotes and events, or hides it.
    virtual void updatePriceAdjustmentLabel();

    // The chart's tooltip for the quote at the index.
    virtual AttributedText tooltip(int quoteIndex) const = 0;

    // What the chart says when it draws no quote after the failure (null: after an answer): while the quote service
    // cannot be reached, that it cannot, and how much of the quotes the quote cache holds; else the chart's plain
    // "No chart data available.".
    static QString noQuotesText(const std::exception_ptr& failure);

signals:
    // An answer to one of the tab's requests has been applied: shown, or told as a failure.
    void answerApplied();

protected:
    // The chart, at least as tall as given, and the caption, both still outside any layout.
    EquityQuotesViewController(int minimumChartHeight, QWidget* parent);

    Date now() const { return m_now(); }

    // What a request asks for; a request supersedes the earlier ones of its kind.
    enum class FetchKind { quotes, events };
    // Asks the provider for the query and hands the answer to `apply` on the main queue, unless the tab is
    // gone by then, shows another equity than the query's, or has made a later request of the same kind by
    // then: an earlier request's answer that comes last would otherwise replace the later one's.
    void fetch(FetchKind kind, const std::shared_ptr<QuoteProvider>& provider, const QuoteQuery& query,
               std::function<void(const Result<QuoteFetchResult>&)> apply);
    // Why the answer cannot be shown: its failure, or the query not being satisfied when it came without the
    // part asked for (its quotes or its events); null when it can.
    template <typename Part>
    static std::exception_ptr unusable(const Result<QuoteFetchResult>& answer,
                                       std::optional<Part> QuoteFetchResult::*part)
    {
        if (answer.isFailure())
            return answer.error();
        if (!(answer.value().*part))
            return std::make_exception_ptr(QuoteProviderError::queryNotSatisfied());
        return nullptr;
    }
    void presentError(std::exception_ptr error);
    // Gives the chart the text of noQuotesText for a quote answer just applied (null: one that was shown).
    void setNoQuotesText(const std::exception_ptr& failure);

    // The currency's accounting format with at least its minor units and at most the given fraction digits.
    static DecimalNumberFormatter currencyFormatter(const Currency& currency, int64_t maximumFractionDigits)
    {
        return DecimalNumberFormatter::currencyAccounting(currency.code, currency.minorUnits, maximumFractionDigits);
    }

    std::shared_ptr<EquityInfo> m_currentEquity;
    std::vector<Quote> m_currentQuotes;
    std::vector<EquityEvent> m_allEquityEvents;

private:
    QuoteChartView* m_quoteChartView = nullptr;
    QLabel* m_priceAdjustmentLabel = nullptr;
    std::function<Date()> m_now;
    std::function<void(std::exception_ptr)> m_presentError;
    // The number of the latest request of each kind, and whether its answer was a failure.
    std::array<uint64_t, 2> m_latestRequests{};
    std::array<bool, 2> m_latestRequestFailed{};
    // The number of the latest request of each kind that reloadFailedFetches() made, and whether the answer being
    // applied is to such a request.
    std::array<uint64_t, 2> m_unpromptedRequests{};
    bool m_applyingUnpromptedAnswer = false;
};

} // namespace quorvel
