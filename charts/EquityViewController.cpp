/*
 * Builds the equity pane: a header with symbol, name, price, summary and watchlist button above a
 * tab widget with the overview and history tabs and any scenario tabs the factory makes. The
 * equity and document model reach every tab through m_tabItems in updateChildViewControllers,
 * which runs when the symbol changes, the model is set or the data source changes. updateLabels
 * refreshes the header on each assignment and on refresh notifications. All tabs report load
 * failures through presentLoadError, which tells an unreachable service once per equity. A service
 * answer resets that and has every tab reload what failed.
 */
#include "EquityViewController.h"

#include "Alert.h"
#include "AppDelegate.h"
#include "CombinedChartView.h"
#include "DecimalNumberFormatter.h"
#include "EquityQuoteDidChange.h"
#include "Formatting.h"
#include "HistoryViewController.h"
#include "ObserveOnMainQueue.h"
#include "OverviewViewController.h"
#include "PortfolioEquitiesDidRefresh.h"
#include "QuoteChartView.h"
#include "QuoteDataSourceDidChange.h"
#include "QuoteServiceUnreachable.h"
#include "WatchlistEquitiesDidRefresh.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

std::optional<QString> symbolOf(const std::shared_ptr<EquityInfo>& equity)
{
    // A null equity yields no symbol, so going from none to an equity, or back, counts as a change
    // of symbol.
    return equity ? std::optional<QString>(equity->symbol()) : std::nullopt;
}

} // namespace

EquityViewController::ScenarioTabsFactory& EquityViewController::standardScenarioTabs()
{
    // One factory is shared by every caller and starts empty; an empty factory makes no scenario
    // tabs.
    static ScenarioTabsFactory factory;
    return factory;
}

EquityViewController::EquityViewController(QWidget* parent, const ScenarioTabsFactory& scenarioTabs)
    : QWidget(parent), m_now([] { return Date::now(); })
{
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    auto* titleLine = new QHBoxLayout;
    m_symbolLabel = new QLabel(this);
    QFont symbolFont = m_symbolLabel->font();
    // Scales from the label's own size, e.g. 10 points become 16.
    symbolFont.setPointSizeF(symbolFont.pointSizeF() * 1.6);
    symbolFont.setWeight(QFont::Bold);
    m_symbolLabel->setFont(symbolFont);
    m_nameLabel = new QLabel(this);
    // Lets the user select and copy the name.
    m_nameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titleLine->addWidget(m_symbolLabel);
    titleLine->addWidget(m_nameLabel, 1);
    titles->addLayout(titleLine);
    auto* priceLine = new QHBoxLayout;
    m_currentPriceLabel = new QLabel(this);
    QFont priceFont = Formatting::monospacedFont(Formatting::mediumWeight());
    priceFont.setPointSizeF(priceFont.pointSizeF() * 1.3);
    m_currentPriceLabel->setFont(priceFont);
    m_summaryLabel = new QLabel(this);
    m_summaryLabel->setTextFormat(Qt::RichText);
    m_summaryLabel->setWordWrap(true);
    // The summary follows the price from the left whichever way the locale writes its figures.
    m_summaryLabel->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    priceLine->addWidget(m_currentPriceLabel);
    priceLine->addWidget(m_summaryLabel, 1);
    titles->addLayout(priceLine);
    header->addLayout(titles, 1);
    m_addToWatchlistButton = new QPushButton(QStringLiteral("Add to Watchlist"), this);
    m_addToWatchlistButton->setAutoDefault(false);
    // Top alignment keeps the button level with the title line when the summary wraps onto more
    // lines.
    header->addWidget(m_addToWatchlistButton, 0, Qt::AlignTop);
    layout->addLayout(header);

    m_tabViewController = new QTabWidget(this);
    layout->addWidget(m_tabViewController, 1);
    m_overviewViewController = new OverviewViewController(m_tabViewController);
    m_historyViewController = new HistoryViewController(m_tabViewController);
    m_tabViewController->addTab(m_overviewViewController, QStringLiteral("Overview"));
    m_tabViewController->addTab(m_historyViewController, QStringLiteral("History"));
    // The quote tabs take no document model, so they only receive the equity from
    // updateChildViewControllers.
    m_tabItems.push_back({m_overviewViewController, nullptr, m_overviewViewController});
    m_tabItems.push_back({m_historyViewController, nullptr, m_historyViewController});
    if (scenarioTabs)
        m_scenarioTabs = scenarioTabs(m_tabViewController);
    for (const std::unique_ptr<EquityScenarioTab>& tab : m_scenarioTabs) {
        // A tab without a widget is never shown or put in m_tabItems, so it gets neither equity
        // nor model. It still gets the error presenter and reload calls below.
        if (!tab || !tab->widget())
            continue;
        m_tabViewController->addTab(tab->widget(), tab->title());
        m_tabItems.push_back({tab->widget(), tab.get(), tab.get()});
    }
    // Runs after the factory's tabs exist; it joins only tabs that have a widget.
    joinScenarioTabs();
    for (EquityQuotesViewController* tab :
         std::initializer_list<EquityQuotesViewController*>{m_overviewViewController, m_historyViewController}) {
        // The quote tabs' failures go to the pane's single alert, and each applied answer may
        // change that alert's informative text.
        tab->setErrorPresenter([this](std::exception_ptr error) { presentLoadError(std::move(error)); });
        connect(tab, &EquityQuotesViewController::answerApplied, this, &EquityViewController::tabAnswerApplied);
    }
    for (const std::unique_ptr<EquityScenarioTab>& tab : m_scenarioTabs)
        if (tab)
            tab->setLoadErrorPresenter([this](std::exception_ptr error) { presentLoadError(std::move(error)); });

    connect(m_addToWatchlistButton, &QPushButton::clicked, this, [this] { addToWatchlistAction(); });

    // What the view does once loaded.
    m_notificationObservers.emplace();
    m_notificationObservers->push_back(observeOnMainQueue(this, &EquityViewController::quoteDataSourceDidChange));
    m_notificationObservers->push_back(observeOnMainQueue(this, &EquityViewController::watchlistEquitiesDidRefresh));
    m_notificationObservers->push_back(observeOnMainQueue(this, &EquityViewController::portfolioEquitiesDidRefresh));
    m_notificationObservers->push_back(observeOnMainQueue(this, &EquityViewController::equityQuoteDidChange));
    // Holds the connection to the time-zone preference, which the destructor disconnects.
    m_keyPathObservers.emplace();
    observeTimeZonePreference();
    // No symbol before or after, so the tabs are not touched. This hides the watchlist button and
    // clears the price and summary.
    setCurrentEquity(nullptr);
}

void EquityViewController::quoteDataSourceDidChange(const QuoteDataSourceDidChange&)
{
    // A new data source may be reachable again, so its next unreachable failure is told afresh.
    // Reassigning the equity has each tab load from the new source.
    m_toldUnreachable = false;
    updateChildViewControllers();
}

void EquityViewController::watchlistEquitiesDidRefresh(const WatchlistEquitiesDidRefresh& refresh)
{
    // Only the header is refreshed here; the tabs keep their loaded data.
    if (m_currentEquity && refresh.equities.contains(m_currentEquity))
        updateLabels();
    // Announced only when a provider answered.
    quoteServiceAnswered();
}

void EquityViewController::portfolioEquitiesDidRefresh(const PortfolioEquitiesDidRefresh& refresh)
{
    if (m_currentEquity)
        updateLabels();
    // A refresh in which no provider answered gives no reason to think the service is back.
    if (refresh.anyAnswered)
        quoteServiceAnswered();
}

void EquityViewController::quoteServiceAnswered()
{
    // Should it go out of reach again, that is news.
    m_toldUnreachable = false;
    // With no equity shown there is nothing to reload, but the flag is still reset.
    if (!m_currentEquity)
        return;
    m_overviewViewController->reloadFailedFetches();
    m_historyViewController->reloadFailedFetches();
    for (const std::unique_ptr<EquityScenarioTab>& tab : m_scenarioTabs)
        if (tab)
            tab->reloadFailedFetch();
}

EquityViewController::LoadErrorText EquityViewController::loadErrorText(const std::exception_ptr& error,
                                                                        ShownMeanwhile shown)
{
    // Other failures show their own text, without the meanwhile part.
    if (!QuoteServiceUnreachable::descriptionOf(error))
        return {QString::fromStdString(Result<int>::errorText(error)), QString()};
    QString meanwhile;
    // The four cases follow which of prices and events the tabs already show from the cache.
    if (shown.prices && shown.events)
        meanwhile = QStringLiteral("What the quote cache holds of the equity is shown meanwhile; the rest once it "
                                   "answers again.");
    else if (shown.events)
        meanwhile = QStringLiteral("The equity's splits and dividends are shown from the quote cache meanwhile; its "
                                   "prices once it answers again.");
    else if (shown.prices)
        meanwhile = QStringLiteral("The prices the quote cache holds are shown meanwhile; the equity's splits and "
                                   "dividends once it answers again.");
    else
        meanwhile = QStringLiteral("The equity's prices and events are shown once it answers again.");
    // The network's own words ("Host … not found") are not the user's to act on: the statement says it.
    return {QuoteServiceUnreachable::statement(), meanwhile};
}

EquityViewController::LoadErrorText EquityViewController::loadErrorText(const std::exception_ptr& error)
{
    return loadErrorText(error, ShownMeanwhile());
}

EquityViewController::ShownMeanwhile EquityViewController::shownMeanwhile() const
{
    ShownMeanwhile shown;
    for (const EquityQuotesViewController* tab :
         std::initializer_list<const EquityQuotesViewController*>{m_overviewViewController, m_historyViewController})
        shown.prices = shown.prices || tab->quoteChartView()->barLineChart()->hasEntries();
    // Only the overview tab's events are consulted.
    shown.events = !m_overviewViewController->allEquityEvents().empty();
    return shown;
}

void EquityViewController::presentLoadError(std::exception_ptr error)
{
    const bool unreachable = QuoteServiceUnreachable::descriptionOf(error).has_value();
    // Told once for the equity; the tabs go on saying it in place (a chart's text, the scenario's summary).
    if (unreachable && m_toldUnreachable)
        return;
    // Stays set until the equity's symbol changes, the data source changes or the service answers.
    m_toldUnreachable = m_toldUnreachable || unreachable;
    const auto [text, informativeText] = loadErrorText(error, shownMeanwhile());
    // The tabs fail together: their loads go out at once, and so their failures come.
    if (m_loadErrorAlert && m_loadErrorText == text)
        return;
    m_loadErrorText = text;
    // Kept so that tabAnswerApplied can rebuild the informative text from the same failure.
    m_loadError = error;
    m_loadErrorAlert = Alert::present(this, text, informativeText);
}

void EquityViewController::tabAnswerApplied()
{
    // The events may come from the quote cache after the prices failed, or before: the alert says what is shown.
    if (m_loadErrorAlert && m_loadError && QuoteServiceUnreachable::descriptionOf(m_loadError))
        m_loadErrorAlert->setInformativeText(loadErrorText(m_loadError, shownMeanwhile()).informativeText);
}

void EquityViewController::equityQuoteDidChange(const EquityQuoteDidChange& change)
{
    // Compared with EquityInfo::Equal, so an announcement about another instance of the same
    // equity still updates the header.
    if (m_currentEquity && change.equity && EquityInfo::Equal()(change.equity, m_currentEquity))
        updateLabels();
}

void EquityViewController::observeTimeZonePreference()
{
    // Reassigning the same equity keeps the symbol, so only updateLabels runs and reformats the
    // dates in the new time zone.
    m_keyPathObservers->push_back(connect(&AppDelegate::shared(), &AppDelegate::preferLocalTimeZoneChanged, this,
                                          [this] { setCurrentEquity(m_currentEquity); }));
}

EquityViewController::~EquityViewController()
{
    // Observers go first, so that no announcement reaches a pane half taken apart.
    if (m_notificationObservers)
        for (NotificationCenter::ObserverToken& token : *m_notificationObservers)
            token.reset();
    if (m_keyPathObservers)
        for (const QMetaObject::Connection& connection : *m_keyPathObservers)
            disconnect(connection);
}

void EquityViewController::joinScenarioTabs()
{
    // Returns the first tab of the role that has a widget.
    const auto find = [this](EquityScenarioTab::Role role) -> EquityScenarioTab* {
        for (const std::unique_ptr<EquityScenarioTab>& tab : m_scenarioTabs)
            if (tab && tab->widget() && tab->role() == role)
                return tab.get();
        return nullptr;
    };
    EquityScenarioTab* detail = find(EquityScenarioTab::Role::detail);
    EquityScenarioTab* batch = find(EquityScenarioTab::Role::batch);
    // Both tabs belong to the application's layout; without one of them there is nothing to join.
    if (!detail || !batch)
        return;
    // The guarded pointers make the handler do nothing once the tab widget or the target's widget
    // is gone.
    const auto handOverTo = [tabs = QPointer<QTabWidget>(m_tabViewController)](EquityScenarioTab* target) {
        return [tabs, target, widget = QPointer<QWidget>(target->widget())](const InvestmentScenario& scenario,
                                                                            const InvestmentStrategy& strategy) {
            if (!tabs || !widget)
                return;
            // Switches to the target first, so the user sees the tab that reruns.
            tabs->setCurrentIndex(tabs->indexOf(widget));
            target->applyScenarioAndStrategy(scenario, strategy);
        };
    };
    // Each tab's handler applies the scenario in the other tab.
    detail->setScenarioHandler(handOverTo(batch));
    batch->setScenarioHandler(handOverTo(detail));
}

void EquityViewController::setCurrentEquity(std::shared_ptr<EquityInfo> equity)
{
    const std::optional<QString> previousSymbol = symbolOf(m_currentEquity);
    m_currentEquity = std::move(equity);
    updateLabels();
    // A new instance of the same symbol, e.g. a refreshed equity, updates only the header, and the
    // tabs keep their loads. A different symbol reloads every tab.
    if (previousSymbol != symbolOf(m_currentEquity)) {
        // A new equity's unreachable failure is told once more.
        m_toldUnreachable = false;
        updateChildViewControllers();
    }
}

void EquityViewController::setDocumentModel(std::weak_ptr<WorkspaceDocument::Model> model)
{
    m_documentModel = std::move(model);
    // Always pushed down, even when the equity is unchanged.
    updateChildViewControllers();
}

void EquityViewController::addToWatchlistAction()
{
    if (m_currentEquity && m_addToWatchlistHandler)
        m_addToWatchlistHandler(m_currentEquity);
}

void EquityViewController::updateLabels()
{
    // A local copy keeps the equity alive for the whole update.
    const std::shared_ptr<EquityInfo> equity = m_currentEquity;
    if (!equity) {
        m_currentPriceLabel->setText(QString());
        m_summary = AttributedText();
        m_summaryLabel->setText(QString());
        m_addToWatchlistButton->hide();
        return;
    }

    const Currency currency = equity->currency();
    // At least the currency's minor units and at most 5 fraction digits.
    const auto priceFormatter = DecimalNumberFormatter::currencyAccounting(currency.code, currency.minorUnits, 5);
    const DateFormatter dateFormatter = Formatting::dateTimeFormatter(*equity);

    m_symbolLabel->setText(equity->symbol());
    m_nameLabel->setText(equity->name().value_or(QString()));

    const std::optional<Decimal> recentPrice = equity->recentPrice();
    const std::optional<Date> recentDate = equity->recentDate();
    const std::optional<QString> priceText =
        recentPrice ? priceFormatter.stringFromNumber(Formatting::displayedPrice(*recentPrice))
                    : std::optional<QString>();
    // Price and date are both needed for the sentence; if either is missing or the price cannot be
    // formatted, the price and summary are cleared.
    if (!recentPrice || !recentDate || !priceText) {
        m_currentPriceLabel->setText(QString());
        m_summary = AttributedText();
        m_summaryLabel->setText(QString());
    } else {
        m_currentPriceLabel->setText(*priceText);
        // Without a previous close there is no change to tell; the sentence starts with the time.
        const AttributedText change =
            Formatting::attributedPriceChange(*equity, equity->previousClosePrice(), recentPrice);
        AttributedText summary;
        if (change.isEmpty()) {
            summary.append(QStringLiteral("As of "));
        } else {
            summary.append(QStringLiteral("("));
            // Copies each run with its own format, so the change keeps its styling inside the
            // parentheses.
            for (const AttributedText::Run& run : change.runs())
                summary.append(change.string().mid(run.start, run.length), run.format);
            summary.append(QStringLiteral(") as of "));
        }
        // The date and the relative times are figures of the locale among English words: each reads as one unit in
        // its own direction ("قبل ٤ ساعات" under ar_SA).
        summary.append(Formatting::isolated(dateFormatter.stringFromDate(*recentDate)) + QStringLiteral(". "));
        // Taken from the clock, which tests may replace.
        const Date now = m_now();
        if (const std::optional<DateRange> period = equity->recentTradingPeriod()) {
            const QString startText =
                Formatting::isolated(m_intervalFormatter.localizedString(period->lowerBound, now));
            const QString endText = Formatting::isolated(m_intervalFormatter.localizedString(period->upperBound, now));
            // Before its start the period is the session to come: the market has not closed, it opens.
            if (now < period->lowerBound)
                summary.append(QStringLiteral("Market opens ") + startText + QStringLiteral("."));
            else if (now < period->upperBound)
                summary.append(QStringLiteral("Market opened ") + startText + QStringLiteral("; closing ") + endText +
                               QStringLiteral("."));
            else
                summary.append(QStringLiteral("Market closed ") + endText + QStringLiteral("."));
        }
        m_summary = summary;
        m_summaryLabel->setText(Formatting::sentenceHtml(m_summary));
    }

    const std::shared_ptr<WorkspaceDocument::Model> model = documentModel();
    bool watched = false;
    // Without a document model the button stays hidden.
    if (model)
        watched = std::any_of(model->watchlistEquities.begin(), model->watchlistEquities.end(),
                              [&](const std::shared_ptr<EquityInfo>& watchedEquity) {
                                  // Compared by value, so any instance of the equity in the
                                  // watchlist counts; null entries are skipped.
                                  return watchedEquity && *watchedEquity == *equity;
                              });
    m_addToWatchlistButton->setHidden(!model || watched);
}

void EquityViewController::updateChildViewControllers()
{
    for (const TabItem& item : m_tabItems) {
        // Items without a widget are skipped.
        if (!item.viewController)
            continue;
        if (item.modelHaving)
            item.modelHaving->setDocumentModel(m_documentModel);
        if (item.equityHaving)
            item.equityHaving->setCurrentEquity(m_currentEquity);
    }
}

} // namespace quorvel
