/*
 * Builds the quote tab's shared parts: the price-adjustment caption and a presentation-mode quote
 * chart whose tooltips come back from the tab. Each fetch gets a number per kind, and only the
 * answer to the latest number is applied, on the main queue and while the tab still shows the
 * query's equity. A failure flag per kind lets reloadFailedFetches ask again for what failed.
 * Those repeat requests are marked so that presentError stays silent while their answers are
 * applied.
 */
#include "EquityQuotesViewController.h"

#include "Alert.h"
#include "AppDelegate.h"
#include "CombinedChartView.h"
#include "Dispatch.h"
#include "Formatting.h"
#include "PartialFetchError.h"
#include "PriceAdjuster.h"
#include "QuoteChartView.h"
#include "QuoteServiceUnreachable.h"

#include <QLabel>
#include <QPointer>

namespace quorvel {

EquityQuotesViewController::EquityQuotesViewController(int minimumChartHeight, QWidget* parent)
    : QWidget(parent), m_now([] { return Date::now(); })
{
    m_priceAdjustmentLabel = new QLabel(this);
    m_priceAdjustmentLabel->setForegroundRole(QPalette::PlaceholderText);
    m_quoteChartView = new QuoteChartView(this);
    m_quoteChartView->setMinimumHeight(minimumChartHeight);
    m_quoteChartView->setMode(QuoteChartView::Mode::presentation);
    QPointer<EquityQuotesViewController> weakSelf(this);
    // The guarded pointer turns a call that comes after the tab is destroyed into an empty
    // tooltip.
    m_quoteChartView->tooltipProvider = [weakSelf](int index) {
        return weakSelf ? weakSelf->tooltip(index) : AttributedText();
    };

    m_presentError = [this](std::exception_ptr error) {
        Alert::present(this, QString::fromStdString(Result<int>::errorText(error)));
    };
}

EquityQuotesViewController::~EquityQuotesViewController() = default;

void EquityQuotesViewController::updatePriceAdjustmentLabel()
{
    const std::optional<QString> caption = Formatting::priceAdjustmentCaption(
        AppDelegate::shared().quotePriceAdjustment(), m_currentQuotes, m_allEquityEvents);
    // An absent caption hides the label instead of leaving a blank line.
    m_priceAdjustmentLabel->setText(caption.value_or(QString()));
    m_priceAdjustmentLabel->setHidden(!caption);
}

void EquityQuotesViewController::fetch(FetchKind kind, const std::shared_ptr<QuoteProvider>& provider,
                                       const QuoteQuery& query,
                                       std::function<void(const Result<QuoteFetchResult>&)> apply)
{
    // The kind's value indexes the two-element request arrays: quotes 0, events 1.
    const size_t slot = static_cast<size_t>(kind);
    // Pre-increment makes the first request 1, so the zeroed m_unpromptedRequests never matches a
    // real request. With quote requests 1, 2 and 3 answered in the order 3, 1, 2, only the answer
    // to 3 is applied.
    const uint64_t number = ++m_latestRequests[slot];
    // A request under way counts as not failed, so reloadFailedFetches leaves it alone until its
    // answer says otherwise.
    m_latestRequestFailed[slot] = false;
    QPointer<EquityQuotesViewController> weakSelf(this);
    provider->fetchQuotes(
        query, std::make_shared<PriceAdjuster>(provider),
        [weakSelf, slot, number, equity = query.equity, apply = std::move(apply)](Result<QuoteFetchResult> answer) {
            // The tab may only be looked at on the main thread, where it lives. An answer about the equity shown
            // before never reaches the figures of the one shown now, and one that a later request superseded
            // never replaces what that request brings (answers come in any order).
            DispatchQueue::mainQueue()->async([weakSelf, slot, number, equity, apply, answer = std::move(answer)] {
                if (weakSelf && weakSelf->m_latestRequests[slot] == number &&
                    EquityInfo::Equal()(weakSelf->m_currentEquity, equity)) {
                    // Kept for reloadFailedFetches, which asks again only for kinds whose latest
                    // answer failed.
                    weakSelf->m_latestRequestFailed[slot] = answer.isFailure();
                    weakSelf->m_applyingUnpromptedAnswer = weakSelf->m_unpromptedRequests[slot] == number;
                    apply(answer);
                    // apply may lead to the tab's destruction, so the pointer is checked again
                    // before the flag is reset and the signal sent.
                    if (weakSelf) {
                        weakSelf->m_applyingUnpromptedAnswer = false;
                        emit weakSelf->answerApplied();
                    }
                }
            });
        });
}

void EquityQuotesViewController::reloadFailedFetches()
{
    // Each load makes a new request of its kind, which clears its flag first.
    for (const FetchKind kind : {FetchKind::quotes, FetchKind::events}) {
        const size_t slot = static_cast<size_t>(kind);
        // Skips kinds whose latest request succeeded or is still under way; m_latestRequestFailed
        // is false in both cases.
        if (!m_latestRequestFailed[slot])
            continue;
        if (kind == FetchKind::quotes)
            loadQuotes();
        else
            loadEquityEvents();
        // Set after the load, so it names the request the load has just made. The answer to that
        // request then skips the alert.
        m_unpromptedRequests[slot] = m_latestRequests[slot];
    }
}

QString EquityQuotesViewController::noQuotesText(const std::exception_ptr& failure)
{
    // Without a failure, or when the failure is not the unreachable service, the chart keeps its
    // plain empty text.
    if (!failure || !QuoteServiceUnreachable::descriptionOf(failure))
        return ChartViewBase::plainNoDataText();
    const std::shared_ptr<const QuoteFetchResult> part = PartialFetchError::partOf(failure);
    // Counts as "some" only when the failure carries a partial result with a non-empty quote list.
    const bool holdsSome = part && part->quotes && !part->quotes->empty();
    return QuoteServiceUnreachable::statement() + QStringLiteral("\n") +
           (holdsSome ? QStringLiteral("The quote cache holds only some of these days' prices; they are all shown "
                                       "once the service answers again.")
                      : QStringLiteral("The quote cache holds none of these days' prices; they are shown once the "
                                       "service answers again."));
}

void EquityQuotesViewController::setNoQuotesText(const std::exception_ptr& failure)
{
    m_quoteChartView->barLineChart()->setNoDataText(noQuotesText(failure));
    // Repaints so that the new empty text shows at once.
    m_quoteChartView->barLineChart()->update();
}

void EquityQuotesViewController::presentError(std::exception_ptr error)
{
    // Answers to reloads that the user did not ask for report failure only in place, never by
    // alert.
    if (m_presentError && !m_applyingUnpromptedAnswer)
        m_presentError(std::move(error));
}

} // namespace quorvel
