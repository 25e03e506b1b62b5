#pragma once

// The portfolio pane over an in-memory workspace: tabs that record what the pane hands them, an isolated
// settings store, an undo manager, and helpers that build snapshot groups for the chart.

#include "CurrentPortfolioHaving.h"
#include "Dispatch.h"
#include "EditorTestSupport.h"
#include "EventLoop.h"
#include "PortfolioViewController.h"
#include "QueryDatesPicker.h"
#include "UndoManager.h"
#include "UserDefaults.h"

#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace quorvel::test {

class RecordingTab : public QWidget, public CurrentPortfolioHaving {
public:
    using QWidget::QWidget;

    struct Update {
        PortfolioDataSlice slice;
        PortfolioReloadReason reason;
    };
    std::vector<Update> updates;
    std::shared_ptr<ExportBroker> broker;

    void updateCurrentData(const PortfolioDataSlice& slice, const PortfolioReloadReason& reason) override
    {
        updates.push_back({slice, reason});
    }
    std::shared_ptr<ExportBroker> exportBroker() const override { return broker; }
};

// A provider that counts the quote requests of the daily-snapshot fetches and fails each of them, or, while
// `answer` is set, answers each with it.
class CountingQuoteProvider : public QuoteProvider {
public:
    int requests = 0;
    std::optional<QuoteFetchResult> answer;
    void fetchQuotes(QuoteQuery query, std::shared_ptr<PriceAdjuster> adjuster, FetchCompletion completion) override
    {
        ++requests;
        if (!answer) {
            QuoteProvider::fetchQuotes(std::move(query), std::move(adjuster), std::move(completion));
            return;
        }
        DispatchQueue::mainQueue()->async([completion = std::move(completion), answer = *answer] {
            completion(Result<QuoteFetchResult>::success(answer));
        });
    }
};

struct PaneWorkspace : EditorWorkspace {
    QTemporaryDir directory;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(directory.filePath("defaults.ini"));
    UndoManager undoManager;
    std::vector<RecordingTab*> tabs;
    std::vector<std::exception_ptr> presentedErrors;
    std::vector<QString> alerts;

    PaneWorkspace()
    {
        provider = std::make_shared<CountingQuoteProvider>();
        manager = std::make_shared<PortfolioManager>(provider);
        portfolio = manager->createPortfolio(currency("USD"));
        undoManager.setGroupsByEvent(false);
    }
    CountingQuoteProvider& countingProvider() { return static_cast<CountingQuoteProvider&>(*provider); }

    // A pane with recording tabs; errors and alerts are collected instead of shown.
    std::unique_ptr<PortfolioViewController> makePane(int tabCount = 3)
    {
        std::vector<PortfolioViewController::TabMaker> makers;
        for (int i = 0; i < tabCount; ++i) {
            makers.push_back({QStringLiteral("Tab %1").arg(i), [this](QWidget* parent) {
                                  auto* tab = new RecordingTab(parent);
                                  tabs.push_back(tab);
                                  return tab;
                              }});
        }
        tabs.clear();
        auto pane = std::make_unique<PortfolioViewController>(std::move(makers), nullptr, defaults.get());
        pane->undoManagerProvider = [this] { return &undoManager; };
        pane->errorPresenter = [this](std::exception_ptr error) { presentedErrors.push_back(error); };
        pane->alertPresenter = [this](const QString& message) { alerts.push_back(message); };
        return pane;
    }

    // Whether the first tab got a slice with its snapshots after the update at that position: the answer to a
    // fetch begun since (the tabs get the slice without snapshots when the fetch begins).
    bool answeredSince(size_t before) const
    {
        if (tabs.empty())
            return false;
        const auto& updates = tabs.front()->updates;
        return updates.size() > before && !updates.back().slice.snapshotsPending;
    }
    bool waitForAnswer(size_t before)
    {
        return spinUntil([&] { return answeredSince(before); });
    }

    // Shows the portfolio and waits for the first fetch to reach the tabs.
    void show(PortfolioViewController& pane)
    {
        const size_t before = tabs.empty() ? 0 : tabs.front()->updates.size();
        pane.setCurrentPortfolio(portfolio);
        if (!tabs.empty())
            waitForAnswer(before);
    }

    // Shows the pane's portfolio over the days, chosen in its date picker, and waits for their snapshots to reach
    // the tabs.
    bool showDays(PortfolioViewController& pane, const YearMonthDay& first, const YearMonthDay& last)
    {
        pane.queryDatesPicker->setStartDate(first);
        pane.queryDatesPicker->setEndDate(last);
        const size_t before = tabs.empty() ? 0 : tabs.front()->updates.size();
        pane.datePickerAction();
        return waitForAnswer(before);
    }
};

inline std::string errorText(const std::exception_ptr& error)
{
    return Result<int>::errorText(error);
}

} // namespace quorvel::test
