#include "PortfolioViewController.h"

#include "Alert.h"
#include "BinarySearch.h"
#include "DateComponents.h"
#include "EditorSupport.h"
#include "EquityQuoteDidChange.h"
#include "Formatting.h"
#include "LocaleCalendar.h"
#include "MoneyChartView.h"
#include "ObserveOnMainQueue.h"
#include "PortfolioDidChange.h"
#include "PortfolioEquitiesDidRefresh.h"
#include "PortfolioGainLossViewController.h"
#include "PortfolioHoldingsViewController.h"
#include "PortfolioTransaction.h"
#include "PortfolioTransactionsViewController.h"
#include "QueryDatesPicker.h"
#include "UserDefaults.h"
#include "WatchlistEquitiesDidRefresh.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// "⚠️": the warning sign in its emoji presentation.
const QString kWarningSign = QStringLiteral("\u26A0\uFE0F");

void appendAttributed(AttributedText& text, const AttributedText& tail)
{
    for (const auto& run : tail.runs())
        text.append(tail.string().mid(run.start, run.length), run.format);
}

} // namespace

std::vector<PortfolioViewController::TabMaker> PortfolioViewController::standardTabs()
{
    // The holdings, transactions and realised-gains tabs, in this order.
    return {{QStringLiteral("Holdings"), [](QWidget* parent) { return new PortfolioHoldingsViewController(parent); }},
            {QStringLiteral("Transactions"),
             [](QWidget* parent) { return new PortfolioTransactionsViewController(parent); }},
            {QStringLiteral("Realized Gains"),
             [](QWidget* parent) { return new PortfolioGainLossViewController(parent); }}};
}

PortfolioViewController::PortfolioViewController(std::vector<TabMaker> tabs, QWidget* parent,
                                                 UserDefaults* userDefaults)
    : QWidget(parent), m_userDefaults(userDefaults ? userDefaults : &UserDefaults::standard())
{
    nameLabel = new QLabel(this);
    QFont nameFont = nameLabel->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
    nameFont.setWeight(QFont::DemiBold);
    nameLabel->setFont(nameFont);
    nameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    currentValueLabel = new QLabel(this);
    QFont valueFont = currentValueLabel->font();
    valueFont.setPointSizeF(valueFont.pointSizeF() * 1.3);
    currentValueLabel->setFont(valueFont);
    summaryLabel = new QLabel(this);
    summaryLabel->setTextFormat(Qt::RichText);
    // The gain follows the value from the left whichever way the locale writes its figures: a summary that
    // begins with an amount written right to left would otherwise be pushed to the far right.
    currentValueLabel->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    summaryLabel->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);

    addTransactionButton = new QPushButton(QStringLiteral("Add Transaction…"), this);
    addTransactionButton->setEnabled(false);
    connect(addTransactionButton, &QPushButton::clicked, this, [this] { createTransactionAction(); });

    auto* actionsMenu = new QMenu(this);
    portfolioSettingsMenuAction = actionsMenu->addAction(QStringLiteral("Portfolio Settings…"));
    importMenuAction = actionsMenu->addAction(QStringLiteral("Import Transactions…"));
    exportMenuAction = actionsMenu->addAction(QStringLiteral("Export…"));
    actionsMenu->addSeparator();
    deleteMenuAction = actionsMenu->addAction(QStringLiteral("Delete Portfolio…"));
    connect(portfolioSettingsMenuAction, &QAction::triggered, this, [this] { editPortfolioAction(); });
    connect(importMenuAction, &QAction::triggered, this, [this] { importAction(); });
    connect(exportMenuAction, &QAction::triggered, this, [this] { exportAction(); });
    connect(deleteMenuAction, &QAction::triggered, this, [this] { deletePortfolioAction(); });
    // The window's menu bar reaches the commands by these names (see validateMenuItem()).
    createTransactionMenuAction = new QAction(QStringLiteral("New Transaction…"), this);
    connect(createTransactionMenuAction, &QAction::triggered, this, [this] { createTransactionAction(); });
    createTransactionMenuAction->setObjectName(QStringLiteral("createTransactionAction"));
    portfolioSettingsMenuAction->setObjectName(QStringLiteral("editPortfolioAction"));
    importMenuAction->setObjectName(QStringLiteral("importAction"));
    exportMenuAction->setObjectName(QStringLiteral("exportAction"));
    deleteMenuAction->setObjectName(QStringLiteral("deletePortfolioAction"));
    addActions({createTransactionMenuAction, portfolioSettingsMenuAction, importMenuAction, exportMenuAction,
                deleteMenuAction});
    actionsButton = new QToolButton(this);
    actionsButton->setText(QStringLiteral("Portfolio"));
    actionsButton->setMenu(actionsMenu);
    actionsButton->setPopupMode(QToolButton::InstantPopup);

    queryDatesPicker = new QueryDatesPicker(this);
    connect(queryDatesPicker, &QueryDatesPicker::triggered, this, [this] { datePickerAction(); });
    assetPopUpButton = new QComboBox(this);
    assetPopUpButton->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(assetPopUpButton, &QComboBox::activated, this, &PortfolioViewController::chooseAsset);

    performanceChartView = new MoneyChartView(this);
    performanceChartView->setMinimumHeight(180);
    m_chartNoDataText = performanceChartView->barLineChart()->noDataText();
    performanceWarningLabel = new QLabel(this);
    performanceWarningLabel->setWordWrap(true);
    performanceWarningLabel->hide();
    m_dayTimer = new QTimer(this);
    m_dayTimer->setSingleShot(true);
    connect(m_dayTimer, &QTimer::timeout, this, [this] { dayTimerFired(); });

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(nameLabel);
    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(currentValueLabel);
    valueRow->addWidget(summaryLabel, 1);
    titles->addLayout(valueRow);
    header->addLayout(titles, 1);
    header->addWidget(addTransactionButton, 0, Qt::AlignTop);
    header->addWidget(actionsButton, 0, Qt::AlignTop);

    auto* controls = new QHBoxLayout;
    controls->addWidget(queryDatesPicker);
    controls->addStretch(1);
    controls->addWidget(assetPopUpButton);

    auto* tabWidget = new QTabWidget(this);
    for (const auto& tab : tabs) {
        if (QWidget* child = tab.make ? tab.make(tabWidget) : nullptr)
            tabWidget->addTab(child, tab.title);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addLayout(controls);
    layout->addWidget(performanceChartView, 2);
    layout->addWidget(performanceWarningLabel);
    layout->addWidget(tabWidget, 3);

    errorPresenter = [this](std::exception_ptr error) { EditorSupport::presentError(this, std::move(error)); };
    alertPresenter = [this](const QString& message) { Alert::present(this, message, QString(), QMessageBox::NoIcon); };
    installDefaultImportExportRunners();

    embedTabViewController(tabWidget);
    viewDidLoad();
}

PortfolioViewController::~PortfolioViewController()
{
    m_notificationObservers.clear();
    if (tabViewController)
        disconnect(tabViewController, nullptr, this, nullptr);
}

void PortfolioViewController::viewDidLoad()
{
    m_notificationObservers.push_back(observeOnMainQueue(this, &PortfolioViewController::portfolioDidChange));
    m_notificationObservers.push_back(observeOnMainQueue(this, &PortfolioViewController::portfolioEquitiesDidRefresh));
    m_notificationObservers.push_back(observeOnMainQueue(this, &PortfolioViewController::watchlistEquitiesDidRefresh));
    m_notificationObservers.push_back(observeOnMainQueue(this, &PortfolioViewController::equityQuoteDidChange));

    const Calendar calendar = Calendar::current();
    queryDatesPicker->setStartDate(YearMonthDay(Date::distantPast(), calendar));
    queryDatesPicker->setEndDate(YearMonthDay(Date::distantFuture(), calendar));
    queryDatesPicker->setAllowsIntervalSelection(false);

    updateAssetPopUpButton();
    if (currentData.portfolio)
        reload(ReloadReason::portfolioChanged());
}

void PortfolioViewController::setCurrentPortfolio(std::shared_ptr<Portfolio> portfolio)
{
    // The main split view never clears the pane; a null portfolio leaves it showing what it shows.
    if (!portfolio)
        return;
    currentData = PortfolioDataSlice(std::move(portfolio));
    reload(ReloadReason::portfolioChanged());
    addTransactionButton->setEnabled(currentData.portfolio != nullptr);
}

void PortfolioViewController::reload(const ReloadReason& reason)
{
    const auto& portfolio = currentData.portfolio;
    if (!portfolio)
        qFatal("PortfolioViewController: reload without a portfolio");

    // An answer still on its way is for a slice the pane no longer shows, unless only the filter changed (the same
    // portfolio, ledger and days): only the answer to the latest request is applied.
    if (!reason.isAssetFilterChanged())
        ++m_latestRequest;

    const auto manager = portfolio->manager.lock();
    if (!manager) {
        performanceChartView->barLineChart()->setNoDataText(QStringLiteral("No portfolio selected."));
        performanceChartView->clear();
        currentData.snapshotsPending = false;
        m_awaitsSnapshots = false;
        assetPopUpButton->setEnabled(true);
        handSliceToTabs(ReloadReason::portfolioChanged());
        return;
    }

    // The labels follow with the fetch below, valued at the prices it reads.
    if (reason.isPortfolioChanged())
        updateDatePresets();

    const YearMonthDay start = queryDatesPicker->startDate();
    const YearMonthDay end = queryDatesPicker->endDate();
    currentData.ymdRange = PortfolioDataSlice::DayRange(start, end);
    currentData.updateNominalDateRange();
    currentData.transactions = transactionsInRange();

    if (reason.isAssetFilterChanged()) {
        updatePerformanceChart();
        handSliceToTabs(ReloadReason::portfolioChanged());
        return;
    }

    // Until the answer comes the pane shows what needs no quotes (the header, the entries of the range) and that
    // the rest is loading: the snapshots it has are of other days, an older ledger or another portfolio.
    currentData.snapshotGroup = nullptr;
    currentData.snapshotsPending = true;
    showLoading();
    handSliceToTabs(reason.isPortfolioChanged() ? reason : ReloadReason::portfolioChanged());
    fetchDailySnapshots(manager, true);
}

void PortfolioViewController::fetchDailySnapshots(const std::shared_ptr<PortfolioManager>& manager, bool showsLabelsNow)
{
    const auto& portfolio = currentData.portfolio;
    // While the tabs show the figures of an earlier moment, the header waits for the answer with them.
    if (showsLabelsNow)
        updateLabels();
    const YearMonthDay first = queryDatesPicker->startDate();
    const YearMonthDay last = queryDatesPicker->endDate();
    m_undescribedAtRequest.clear();
    if (!portfolio->snapshotsByYear.empty())
        for (const auto& [equity, holding] : portfolio->snapshotsByYear.rbegin()->second.equitySnapshots())
            if (equity->currency() == Currency::XXX())
                m_undescribedAtRequest.push_back(equity);
    // Set first: an answer that cannot be had comes before the call returns.
    m_awaitsSnapshots = true;
    m_answeredWhileAwaiting = false;
    QPointer<PortfolioViewController> weakSelf(this);
    manager->fetchDailySnapshots(portfolio, first, last, [weakSelf, request = m_latestRequest](FetchResult result) {
        if (weakSelf && weakSelf->m_latestRequest == request)
            weakSelf->didFetchDailySnapshots(std::move(result));
    });
}

void PortfolioViewController::refetchDailySnapshots()
{
    const auto manager = currentData.portfolio ? currentData.portfolio->manager.lock() : nullptr;
    if (!manager)
        return;
    // The slice's days and entries stand; an answer still on its way is of older prices.
    ++m_latestRequest;
    fetchDailySnapshots(manager, currentData.snapshotsPending);
}

PortfolioManager::EquitySet PortfolioViewController::valuedEquities() const
{
    const auto& portfolio = currentData.portfolio;
    const auto manager = portfolio ? portfolio->manager.lock() : nullptr;
    if (!manager)
        return {};
    try {
        return manager->equitiesForValuation(portfolio);
    } catch (...) {
        return {}; // another manager's portfolio: nothing to value
    }
}

void PortfolioViewController::rememberValuedQuotes()
{
    m_valuedQuotes.clear();
    for (const auto& equity : valuedEquities())
        m_valuedQuotes.emplace(equity->id(), std::pair(equity->recentDate(), equity->recentPrice()));
}

bool PortfolioViewController::recentQuotesMovedWithinRange() const
{
    const auto manager = currentData.portfolio ? currentData.portfolio->manager.lock() : nullptr;
    if (!manager)
        return false;
    const YearMonthDay lastDay = currentData.ymdRange.upperBound();
    for (const auto& equity : valuedEquities()) {
        const auto date = equity->recentDate();
        const auto valued = m_valuedQuotes.find(equity->id());
        if (valued != m_valuedQuotes.end() && valued->second == std::pair(date, equity->recentPrice()))
            continue;
        // A quote dated after the range's last day prices none of its days.
        if (date && !(lastDay < YearMonthDay(*date, manager->calendar())))
            return true;
    }
    return false;
}

bool PortfolioViewController::equityDescribedSinceRequest() const
{
    return std::any_of(m_undescribedAtRequest.begin(), m_undescribedAtRequest.end(),
                       [](const auto& equity) { return equity->currency() != Currency::XXX(); });
}

void PortfolioViewController::showLoading()
{
    performanceChartView->clear();
    performanceChartView->barLineChart()->setNoDataText(CurrentPortfolioHaving::loadingText());
    performanceChartView->barLineChart()->update();
    // The warning speaks of the last answer's missing prices, and the filter lists its assets.
    performanceWarningLabel->setText(QString());
    performanceWarningLabel->hide();
    assetPopUpButton->setEnabled(false);
}

void PortfolioViewController::handSliceToTabs(const ReloadReason& reason)
{
    if (!tabViewController)
        return;
    for (int i = 0; i < tabViewController->count(); ++i) {
        // The transactions tab registers its changes with the window's undo manager.
        if (auto* transactions = qobject_cast<PortfolioTransactionsViewController*>(tabViewController->widget(i)))
            transactions->setUndoManager(undoManager());
        if (auto* tab = dynamic_cast<CurrentPortfolioHaving*>(tabViewController->widget(i)))
            tab->updateCurrentData(currentData, reason);
    }
}

void PortfolioViewController::updateLabels()
{
    const auto& portfolio = currentData.portfolio;
    if (!portfolio)
        return;
    nameLabel->setText(portfolio->name);

    const PortfolioSnapshot latest =
        portfolio->snapshotsByYear.empty() ? PortfolioSnapshot() : portfolio->snapshotsByYear.rbegin()->second;
    // Shares journaled in from another broker make a portfolio without cash that still has a value.
    if (latest.currencySnapshots().empty() && latest.equitySnapshots().empty()) {
        currentValueLabel->setText(QStringLiteral("Empty portfolio"));
        m_summaryText = AttributedText();
        summaryLabel->setText(QString());
        emit portfolioValued(portfolio);
        return;
    }

    AttributedText summary;
    std::optional<PortfolioManager::Valuation> valuation;
    if (const auto manager = portfolio->manager.lock()) {
        try {
            valuation = manager->valuation(portfolio);
        } catch (...) {
            // The value is shown as indeterminate; the reason is not.
        }
    }
    if (valuation) {
        currentValueLabel->setText(Formatting::totalValueString(*valuation));
        summary.append(QStringLiteral("("));
        appendAttributed(summary, Formatting::attributedTotalGain(*valuation));
        summary.append(QStringLiteral(")"));
    } else {
        currentValueLabel->setText(kWarningSign);
        summary.append(QStringLiteral("Current portfolio value is indeterminate"));
    }

    if (!latest.equitySnapshots().empty()) {
        std::shared_ptr<EquityInfo> latestEquity;
        std::optional<Date> latestDate;
        for (const auto& [equity, snapshot] : latest.equitySnapshots()) {
            const auto date = equity->recentDate();
            if (date && (!latestDate || *latestDate < *date)) {
                latestEquity = equity;
                latestDate = date;
            }
        }
        // Before any equity has a recent quote (offline, or before the first refresh) there is no date to
        // name: the calendar's first day would stand in for it.
        if (latestDate)
            summary.append(
                QStringLiteral(" as of ") +
                Formatting::isolated(Formatting::dateTimeFormatter(*latestEquity).stringFromDate(*latestDate)));
        summary.append(QStringLiteral("."));
    }
    m_summaryText = summary;
    summaryLabel->setText(Formatting::sentenceHtml(summary));
    emit portfolioValued(portfolio);
}

void PortfolioViewController::updateDatePresets()
{
    // Whatever it builds ends today: it is built again once today is over.
    const auto armTimer = qScopeGuard([this] { armDayTimer(); });

    // Years and months are those of the calendar the pickers show days in, the locale's (LocaleCalendar): "Year to
    // date" starts on the first day of the Buddhist, Persian or Islamic year where the locale counts in one, and the
    // year presets are its years.
    const auto localeCalendar = std::make_shared<const LocaleCalendar>();
    const auto toDay = [](const QDate& day) { return YearMonthDay(day.year(), day.month(), day.day()); };
    const auto toQDate = [](const YearMonthDay& day) {
        return QDate(static_cast<int>(day.year), static_cast<int>(day.month), static_cast<int>(day.day));
    };
    const QDate today = toQDate(queryDatesPicker->today());
    const QDate currentYear = localeCalendar->firstOfYear(today);
    const auto& portfolio = currentData.portfolio;
    const auto manager = portfolio ? portfolio->manager.lock() : nullptr;
    const auto& transactions = portfolio ? portfolio->transactions() : Portfolio::TransactionList();

    if (!manager || transactions.empty()) {
        queryDatesPicker->setMinimumDate(toDay(currentYear));
        queryDatesPicker->setMaximumDate(toDay(localeCalendar->lastOfYear(today)));
        queryDatesPicker->setPresets({});
        return;
    }

    const Calendar& calendar = manager->calendar();
    const YearMonthDay startDay(transactions.front()->basic.tradeDate, calendar);
    const Date endDate = std::max(Date::now(), transactions.back()->settlementDate());
    const YearMonthDay endDay(endDate, calendar);

    queryDatesPicker->setCalendar(calendar);
    queryDatesPicker->setMinimumDate(startDay);
    queryDatesPicker->setMaximumDate(endDay);

    using Preset = QueryDatesPicker::Preset;
    using PresetRange = QueryDatesPicker::PresetRange;
    // From the day after the same day some months or years back (carried over by the locale's calendar) to today.
    const auto back = [localeCalendar, toDay, toQDate](int years, int months) {
        return [=](const YearMonthDay& day, const Calendar&) {
            const LocaleCalendar::Day place = localeCalendar->dayOf(toQDate(day));
            return PresetRange{toDay(localeCalendar->normalizing(
                                   {place.era, place.year - years, place.month - months, place.day + 1})),
                               day};
        };
    };
    std::vector<Preset> presets{
        Preset{QStringLiteral("All time"),
               [startDay, endDay](const YearMonthDay&, const Calendar&) {
                   return PresetRange{startDay, endDay};
               }},
        QueryDatesPicker::separatorPreset(),
        Preset{QStringLiteral("Year to date"),
               [start = toDay(currentYear)](const YearMonthDay& day, const Calendar&) {
                   return PresetRange{start, day};
               }},
        Preset{QStringLiteral("Past month"), back(0, 1)},
        Preset{QStringLiteral("Past 3 months"), back(0, 3)},
        Preset{QStringLiteral("Past 6 months"), back(0, 6)},
        Preset{QStringLiteral("Past year"), back(1, 0)},
    };

    // The years from the last day's back to the first day's, but the current one, each titled with its number.
    std::vector<Preset> years;
    const QDate firstYear = localeCalendar->firstOfYear(toQDate(startDay));
    for (QDate year = localeCalendar->firstOfYear(toQDate(endDay)); year.isValid() && year >= firstYear;
         year = localeCalendar->firstOfYear(localeCalendar->addingDays(year, -1))) {
        if (year == currentYear)
            continue;
        years.push_back(Preset{localeCalendar->yearText(year),
                               [range = PresetRange{toDay(year), toDay(localeCalendar->lastOfYear(year))}](
                                   const YearMonthDay&, const Calendar&) { return range; }});
    }
    if (!years.empty()) {
        presets.push_back(QueryDatesPicker::separatorPreset());
        presets.insert(presets.end(), years.begin(), years.end());
    }
    queryDatesPicker->setPresets(std::move(presets));
}

void PortfolioViewController::armDayTimer()
{
    constexpr double kLongestSleep = 60; // seconds
    const Calendar calendar = queryDatesPicker->calendar();
    const Date now = Date::now();
    m_presetsDay = calendar.startOfDay(now);
    const double seconds = calendar.secondsUntilNextDay(now, kLongestSleep);
    // A little past the turn, so that the clock read on waking stands in the new day.
    m_dayTimer->start(static_cast<int>(std::ceil(seconds * 1000)) + 50);
}

void PortfolioViewController::dayTimerFired()
{
    if (!currentData.portfolio || !m_presetsDay)
        return;
    if (queryDatesPicker->calendar().startOfDay(Date::now()) == *m_presetsDay) {
        armDayTimer();
        return;
    }
    // The days the user chose stay as chosen; only limits that no longer hold them (an empty portfolio's year
    // once the year is over) move them, and the pane then shows the days its pickers show.
    updateDatePresets();
    if (queryDatesPicker->startDate() != currentData.ymdRange.lowerBound() ||
        queryDatesPicker->endDate() != currentData.ymdRange.upperBound())
        reload(ReloadReason::datesChanged());
}

Portfolio::TransactionList PortfolioViewController::transactionsInRange() const
{
    if (!currentData.portfolio)
        return {};
    const auto& transactions = currentData.portfolio->transactions();
    const DateRange range = queryDatesPicker->dateRange();
    const auto first = binarySearchFirstIndex(transactions, [&](const std::shared_ptr<PortfolioTransaction>& entry) {
        return !(entry->settlementDate() < range.lowerBound);
    });
    if (!first)
        return {};
    const auto last = binarySearchFirstIndex(transactions, [&](const std::shared_ptr<PortfolioTransaction>& entry) {
                          return !(entry->settlementDate() < range.upperBound);
                      }).value_or(transactions.size());
    Portfolio::TransactionList result;
    for (std::size_t i = *first; i < last; ++i) {
        if (transactionMatchesCurrentAsset(*transactions[i]))
            result.push_back(transactions[i]);
    }
    return result;
}

bool PortfolioViewController::transactionMatchesCurrentAsset(const PortfolioTransaction& transaction) const
{
    if (!currentAsset)
        return true;
    const auto& kind = transaction.basic.kind;
    if (const auto currency = currentAsset->currency()) {
        const auto moved = kind.cashCurrency();
        return moved && moved->number == currency->number && moved->code == currency->code;
    }
    const auto named = kind.equity();
    return named && EquityInfo::Equal()(named, currentAsset->equityInfo());
}

void PortfolioViewController::updateAssetPopUpButton()
{
    const std::optional<PortfolioAsset> remembered = currentAsset;
    currentAsset.reset();
    availableAssets.assign(1, std::nullopt);
    const QSignalBlocker blocker(assetPopUpButton);

    if (currentData.snapshotGroup) {
        const auto& group = *currentData.snapshotGroup;
        std::vector<std::shared_ptr<EquityInfo>> equities(group.equitiesHeldOrTraded().begin(),
                                                          group.equitiesHeldOrTraded().end());
        std::stable_sort(equities.begin(), equities.end(),
                         [](const auto& a, const auto& b) { return a->symbol() < b->symbol(); });
        std::vector<Currency> currencies(group.currenciesHeldOrTraded().begin(), group.currenciesHeldOrTraded().end());
        std::sort(currencies.begin(), currencies.end(), [](const auto& a, const auto& b) { return a.code < b.code; });

        if (!equities.empty() || !currencies.empty()) {
            availableAssets.push_back(std::nullopt);
            for (const auto& equity : equities)
                availableAssets.push_back(PortfolioAsset::equity(equity));
            if (!equities.empty() && !currencies.empty())
                availableAssets.push_back(std::nullopt);
            for (const auto& currency : currencies)
                availableAssets.push_back(PortfolioAsset::cash(currency));
        }
    }

    // A portfolio of many equities lists them all: the pop-up is filled again (and measured again for its
    // width) only when what it lists has changed, not after every change to the ledger.
    std::vector<std::optional<PortfolioAsset::AttributedTitle>> titles;
    titles.reserve(availableAssets.size());
    for (std::size_t i = 1; i < availableAssets.size(); ++i)
        titles.push_back(availableAssets[i] ? std::optional(availableAssets[i]->attributedTitle()) : std::nullopt);
    if (titles != m_assetTitles || assetPopUpButton->count() != static_cast<int>(availableAssets.size())) {
        assetPopUpButton->clear();
        EditorSupport::showAttributedTitles(assetPopUpButton);
        assetPopUpButton->addItem(QStringLiteral("All"));
        for (std::size_t i = 1; i < availableAssets.size(); ++i) {
            if (availableAssets[i])
                EditorSupport::addAssetItem(assetPopUpButton, *availableAssets[i]);
            else
                assetPopUpButton->insertSeparator(assetPopUpButton->count());
        }
        m_assetTitles = std::move(titles);
    }

    std::size_t index = 0;
    for (std::size_t i = 0; i < availableAssets.size(); ++i) {
        if (availableAssets[i] == remembered) {
            index = i;
            break;
        }
    }
    currentAsset = availableAssets[index];
    assetPopUpButton->setCurrentIndex(static_cast<int>(index));
}

void PortfolioViewController::portfolioDidChange(const PortfolioDidChange& change)
{
    if (!change.portfolio || change.portfolio != currentData.portfolio)
        return;
    if (change.transactions)
        reload(ReloadReason::portfolioChanged(*change.transactions));
    else
        reload(ReloadReason::portfolioChanged());
}

void PortfolioViewController::portfolioEquitiesDidRefresh(const PortfolioEquitiesDidRefresh& refresh)
{
    const auto& portfolios = refresh.portfolios;
    if (portfolios.empty() || !currentData.portfolio)
        return;
    if (std::find(portfolios.begin(), portfolios.end(), currentData.portfolio) == portfolios.end())
        return;
    recentQuotesMayHaveMoved(refresh.anyAnswered);
}

void PortfolioViewController::watchlistEquitiesDidRefresh(const WatchlistEquitiesDidRefresh& refresh)
{
    const auto valued = valuedEquities();
    if (std::any_of(refresh.equities.begin(), refresh.equities.end(),
                    [&](const auto& equity) { return valued.contains(equity); }))
        recentQuotesMayHaveMoved(false);
}

void PortfolioViewController::equityQuoteDidChange(const EquityQuoteDidChange& change)
{
    // A fetch's answer told a newer price: another view's fetch, or the pane's own, whose answer then takes it.
    if (change.equity && valuedEquities().contains(change.equity))
        recentQuotesMayHaveMoved(false);
}

void PortfolioViewController::recentQuotesMayHaveMoved(bool answered)
{
    if (!currentData.portfolio)
        return;
    // Behind another pane of its window it fetches nothing: it is shown afresh, and read again, when it comes back.
    if (!isVisible() && window()->isVisible())
        return;
    // The answer on its way is completed at the recent quotes as they stand when it comes, and the header is
    // valued with it: both move then, together.
    if (m_awaitsSnapshots) {
        m_answeredWhileAwaiting = m_answeredWhileAwaiting || answered;
        return;
    }
    // The tabs follow the header to the new prices when those price a day of the range; and the prices and rates
    // the last fetch could not get may come now that the quote service answers again.
    if (recentQuotesMovedWithinRange() || equityDescribedSinceRequest() ||
        (answered && (!incompleteEquities.empty() || !incompleteCurrencies.empty())))
        refetchDailySnapshots();
    else
        updateLabels();
}

void PortfolioViewController::embedTabViewController(QTabWidget* tabs)
{
    tabViewController = tabs;
    bool isInteger = false;
    const int stored = m_userDefaults->object(tabIndexUserDefaultsKey).toInt(&isInteger);
    if (isInteger && stored >= 0 && stored < tabs->count())
        tabs->setCurrentIndex(stored);
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) { saveSelectedTabIndex(index); });
}

void PortfolioViewController::saveSelectedTabIndex(int index)
{
    m_userDefaults->set(QVariant(index), tabIndexUserDefaultsKey);
}

void PortfolioViewController::presentError(std::exception_ptr error)
{
    if (errorPresenter)
        errorPresenter(std::move(error));
}

} // namespace quorvel
