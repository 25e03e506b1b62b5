/*
 * Runs one scenario tab: it keeps the scenario and strategy in the document model, lets a
 * ScenarioStrategyViewController edit them, fetches quotes for the current equity, has
 * ScenarioDataSource replay them, and shows the outcome in a summary label, a chart and a table.
 * Each parameter change stores the pane's values, registers an undo and calls runAnalysis, which
 * raises m_analysisNumber and clears the results. Answers from fetchQuotes and analyze are used
 * only while m_lifetime can be locked and their number is still current. Work starts only while
 * the tab is visible, and showEvent picks up an equity set while hidden; chart and table
 * selections follow each other through the data source's index mappings.
 */
#include "ScenarioViewController.h"

#include "Alert.h"
#include "BaseChartView.h"
#include "DecimalNumberFormatter.h"
#include "DescribedError.h"
#include "Dispatch.h"
#include "EquityViewController.h"
#include "Formatting.h"
#include "MoneyChartView.h"
#include "PriceAdjuster.h"
#include "QuoteProviderError.h"
#include "QuoteServiceUnreachable.h"
#include "QuotedText.h"
#include "Result.h"
#include "ScenarioStrategyViewController.h"
#include "ScenarioTableModel.h"
#include "TableColumnFitter.h"
#include "UndoManager.h"
#include "WholeRangeQuotes.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Numeric columns in monospaced digits; a cell with a glyph colour draws its leading glyph in that colour.
class ScenarioCellDelegate : public QStyledItemDelegate {
public:
    // numericIdentifiers are the column idents to draw in a monospaced font, matched through
    // IdentRole rather than by column number.
    ScenarioCellDelegate(QStringList numericIdentifiers, QObject* parent)
        : QStyledItemDelegate(parent), m_numericIdentifiers(std::move(numericIdentifiers))
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_numericIdentifiers.contains(index.data(ScenarioTableModel::IdentRole).toString()))
            option->font = Formatting::monospacedFont();
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant colour = index.data(ScenarioTableModel::EventColourRole);
        const QString text = index.data(Qt::DisplayRole).toString();
        // Cells with no colour, or no text to take a glyph from, are drawn wholly by the style.
        if (!colour.isValid() || text.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The glyph in its colour, the rest as the style draws text.
        QStyleOptionViewItem rest = option;
        // paint receives an option not yet filled from the index, so it is filled here; clearing
        // its text lets the style draw background, selection and focus with no text.
        initStyleOption(&rest, index);
        rest.text.clear();
        QStyle* style = rest.widget ? rest.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &rest, painter, rest.widget);
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &rest, rest.widget);
        // The first character is the glyph: for the text +12, the + is drawn in the event colour
        // and 12 starts right after the + advance width.
        const QString glyph = text.left(1);
        // save and restore keep the font and pen set here from reaching later cells.
        painter->save();
        painter->setFont(rest.font);
        painter->setPen(ScenarioDataSourceChart::colour(static_cast<ScenarioDataSource::EventColour>(colour.toInt())));
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, glyph);
        const int glyphWidth = QFontMetrics(rest.font).horizontalAdvance(glyph);
        // The remainder follows the selection state so it stays readable on a highlighted row.
        painter->setPen(
            rest.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(textRect.adjusted(glyphWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text.mid(1));
        painter->restore();
    }

private:
    const QStringList m_numericIdentifiers;
};

QString errorDescription(const std::exception_ptr& error)
{
    // Falls back to a generic sentence when describeError gives no description.
    return describeError(error).value_or(QStringLiteral("An unknown error occurred."));
}

std::shared_ptr<DecimalNumberFormatter> moneyFormatter(const Currency& currency, int64_t maximumFractionDigits)
{
    // An accounting-style currency formatter whose fraction digits the caller picks: two for the
    // results, the currency's minor units for the strategy pane.
    return std::make_shared<DecimalNumberFormatter>(
        DecimalNumberFormatter::currencyAccounting(currency.code, currency.minorUnits, maximumFractionDigits));
}

} // namespace

ScenarioViewController::ScenarioViewController(std::shared_ptr<ScenarioDataSource> dataSource,
                                               std::shared_ptr<ScenarioDataSourceChart> dataSourceChart,
                                               ScenarioKeyPath scenarioKeyPath, StrategyKeyPath strategyKeyPath,
                                               QWidget* parent)
    : QWidget(parent), m_scenarioDataSource(std::move(dataSource)),
      m_scenarioDataSourceChart(std::move(dataSourceChart)), m_lastScenarioPropertiesKeyPath(scenarioKeyPath),
      m_lastStrategyPropertiesKeyPath(strategyKeyPath)
{
    m_summaryTextLabel = new QLabel(this);
    m_summaryTextLabel->setTextFormat(Qt::RichText);
    // A long summary (why a field of the strategy is not read) wraps rather than widening the pane.
    m_summaryTextLabel->setWordWrap(true);
    m_scenarioChartView = new MoneyChartView(this);
    m_scenarioChartView->setMinimumHeight(160);
    m_scenarioTableView = new QTableView(this);
    m_scenarioTableModel = new ScenarioTableModel(m_scenarioDataSource, this);
    m_scenarioTableView->setModel(m_scenarioTableModel);
    m_scenarioTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_scenarioTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_scenarioTableView->verticalHeader()->hide();
    TableColumnFitter::install(m_scenarioTableView);

    // The pane starts from this tab's values without refreshing or calling back; its own set-up then
    // applies them (the handler ignores it while the tab is not shown).
    m_strategyViewController = new ScenarioStrategyViewController(this);
    m_strategyViewController->setScenario(scenario());
    m_strategyViewController->setStrategy(strategy());
    // Every handler and deferred callback holds this weak copy of m_lifetime and does its work
    // only while it can still be locked.
    std::weak_ptr<int> lifetime = m_lifetime;
    connect(m_strategyViewController, &ScenarioStrategyViewController::parametersChanged, this, [this, lifetime] {
        if (lifetime.lock())
            parametersChanged();
    });
    // What was shown came from the figure the field no longer shows: it goes, and the summary says why.
    connect(m_strategyViewController, &ScenarioStrategyViewController::unreadTextChanged, this, [this, lifetime] {
        // Runs only while visible; the run then stops at the unread field and shows why in the
        // summary.
        if (lifetime.lock() && isInWindow())
            runAnalysis();
    });

    m_accessoryLayout = new QHBoxLayout;
    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->addWidget(m_strategyViewController);
    topLayout->addLayout(m_accessoryLayout);
    topLayout->addWidget(m_summaryTextLabel);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_scenarioChartView);
    splitter->addWidget(m_scenarioTableView);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(top);
    layout->addWidget(splitter, 1);

    buildColumns();
    // The delegate is made after buildColumns, since it takes the numeric idents that buildColumns
    // collects.
    m_scenarioTableView->setItemDelegate(new ScenarioCellDelegate(m_dataSourceNumericColumnIdentifiers, this));
    m_scenarioDataSourceChart->configureChart(*m_scenarioChartView);
    connect(m_scenarioChartView, &BaseChartView::valueSelected, this, [this, lifetime](std::optional<int> index) {
        if (lifetime.lock())
            chartValueSelected(index);
    });
    connect(m_scenarioTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    // Last step of set-up: applying the pane's values fills its controls and emits
    // parametersChanged, which this controller ignores while hidden.
    m_strategyViewController->applyScenarioAndStrategy(m_strategyViewController->scenario(),
                                                       m_strategyViewController->strategy());
}

ScenarioViewController::~ScenarioViewController() = default;

QString ScenarioViewController::unreadFieldText(const QString& title, const QString& text, const QString& reason)
{
    // Names the field, shows its text quoted and gives the formatter's reason in one sentence;
    // setSummaryText escapes it for the label.
    return QStringLiteral("%1: %2 is not a number: %3.").arg(title, quotedText(text, 40), reason);
}

void ScenarioViewController::buildColumns()
{
    QHeaderView* header = m_scenarioTableView->horizontalHeader();
    const auto& specs = m_scenarioDataSource->tableColumnSpecs();
    // Collects the numeric idents and sets the header's minimum section size to the smallest spec
    // minimum: minimums 60, 40 and 80 give 40. With no specs, or a smallest value of 0 or less,
    // Qt's default stays.
    int smallest = specs.empty() ? 0 : specs.front().minWidth;
    // The columns are as wide as their titles and what they show (see TableColumnFitter), at least the smallest
    // of the specified minimums.
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const auto& spec = specs[i];
        smallest = std::min(smallest, spec.minWidth);
        if (spec.isNumeric)
            m_dataSourceNumericColumnIdentifiers.append(spec.ident);
    }
    if (smallest > 0)
        header->setMinimumSectionSize(smallest);
}

InvestmentScenario ScenarioViewController::scenario() const
{
    // Reads the scenario its key path selects in the document's settings; with no model, or
    // nothing stored there, the result is the default scenario.
    if (const auto model = documentModel())
        if (const auto& stored = model->tradingScenarioSettings.*m_lastScenarioPropertiesKeyPath)
            return *stored;
    return InvestmentScenario::defaultScenario();
}

void ScenarioViewController::setScenario(const InvestmentScenario& scenario)
{
    // Without a document model the value is dropped, and scenario() keeps returning the default.
    if (const auto model = documentModel())
        model->tradingScenarioSettings.*m_lastScenarioPropertiesKeyPath = scenario;
}

InvestmentStrategy ScenarioViewController::strategy() const
{
    if (const auto model = documentModel())
        if (const auto& stored = model->tradingScenarioSettings.*m_lastStrategyPropertiesKeyPath)
            return *stored;
    return InvestmentStrategy::defaultStrategy();
}

void ScenarioViewController::setStrategy(const InvestmentStrategy& strategy)
{
    if (const auto model = documentModel())
        model->tradingScenarioSettings.*m_lastStrategyPropertiesKeyPath = strategy;
}

void ScenarioViewController::setDocumentModel(std::weak_ptr<WorkspaceDocument::Model> model)
{
    m_documentModel = std::move(model);
    // Pushing the stored values into the pane emits parametersChanged, so a visible tab stores
    // them back and runs at once.
    m_strategyViewController->applyScenarioAndStrategy(scenario(), strategy());
}

void ScenarioViewController::setCurrentEquity(std::shared_ptr<EquityInfo> equity)
{
    m_currentEquity = std::move(equity);
    // Raising the number and resetting the data source discard answers and results from the
    // previous equity even while hidden; the results format money with two fraction digits.
    ++m_analysisNumber;
    m_scenarioDataSource->reset();
    if (m_currentEquity)
        m_scenarioDataSource->setCurrencyFormatter(moneyFormatter(m_currentEquity->currency(), 2));
    if (isInWindow())
        prepareForCurrentEquity();
}

bool ScenarioViewController::isInWindow() const
{
    return isVisible();
}

void ScenarioViewController::prepareForCurrentEquity()
{
    const auto equity = m_currentEquity;
    const auto provider = equity ? equity->quoteProvider().lock() : nullptr;
    // Does nothing without an equity or once its quote provider is gone; otherwise the pane takes
    // this equity's calendar, currency and intervals before the run starts.
    if (!provider)
        return;
    m_strategyViewController->queryDatesPicker()->setCalendar(equity->calendar());
    const Currency currency = equity->currency();
    m_strategyViewController->setCurrencyFormatter(moneyFormatter(currency, currency.minorUnits));
    // The filter holds provider and equity by shared pointer, keeping both alive as long as the
    // picker keeps the filter.
    m_strategyViewController->queryDatesPicker()->setAvailableIntervalsFilter(
        [provider, equity](const DateRange& range) { return provider->availableIntervals(equity, range); });
    runAnalysis();
}

void ScenarioViewController::runAnalysis()
{
    // Answers to an earlier analysis, still under way, are passed over from here on.
    ++m_analysisNumber;
    // Results are cleared before any check, so every early return below leaves an empty chart and
    // table under its message.
    m_scenarioDataSource->reset();
    m_scenarioChartView->clear();
    m_scenarioTableModel->reload();

    // Only fetchDidComplete sets it again, and reloadFailedFetch reads it.
    m_latestFetchFailed = false;
    // A field of the strategy holding text that was not read keeps the figure before it, which the pane no longer
    // shows: nothing runs on it until the text is replaced.
    if (const auto unread = m_strategyViewController->unreadField()) {
        setSummaryText(unreadFieldText(unread->title, unread->text, unread->reason));
        return;
    }
    const auto equity = m_currentEquity;
    const auto provider = equity ? equity->quoteProvider().lock() : nullptr;
    if (!provider) {
        setSummaryText(greetingText());
        return;
    }
    // A replay of nothing would yield no return at all.
    if (!(scenario().initialInvestment > Decimal())) {
        setSummaryText(nothingInvestedText());
        return;
    }
    // A scenario with no date range shows the greeting, as does a period starting in the future.
    const auto range = scenario().dateRange(equity->calendar());
    // A period that starts after the current second has nothing to load yet.
    const Date now(std::floor(Date::now().secondsSince1970));
    if (!range || now < range->lowerBound) {
        setSummaryText(greetingText());
        return;
    }
    setSummaryText(loadingText());

    // The period is cut at now: a scenario ending next week is fetched up to the current second.
    const Date end = std::min(range->upperBound, now);
    QuoteQuery query{equity, DateRange{range->lowerBound, end},
                     QuoteQuery::Quotes{scenario().quoteInterval, QuoteQuery::PriceAdjustment::marketNominal}};
    auto adjuster = std::make_shared<PriceAdjuster>(provider);
    std::weak_ptr<int> lifetime = m_lifetime;
    // Taken now; any later runAnalysis or setCurrentEquity raises m_analysisNumber, and this
    // answer is then dropped.
    const int analysis = m_analysisNumber;
    provider->fetchQuotes(
        query, std::move(adjuster), [this, lifetime, analysis, equity, query](Result<QuoteFetchResult> result) {
            // The answer is handed to the main queue before anything in the controller is touched,
            // and checked there for lifetime and analysis number.
            DispatchQueue::mainQueue()->async([this, lifetime, analysis, equity, query, result = std::move(result)] {
                if (lifetime.lock() && analysis == m_analysisNumber)
                    fetchDidComplete(equity, query, result);
            });
        });
}

void ScenarioViewController::reloadFailedFetch()
{
    // Retries only after a failed fetch and only while visible; m_unpromptedAnalysis is set after
    // runAnalysis has raised the number, so a failure of this retry updates the summary without a
    // second alert.
    if (!m_latestFetchFailed || !isInWindow())
        return;
    runAnalysis();
    m_unpromptedAnalysis = m_analysisNumber;
}

void ScenarioViewController::fetchDidComplete(const std::shared_ptr<EquityInfo>& equity, const QuoteQuery& query,
                                              const Result<QuoteFetchResult>& result)
{
    // The quote cache's part of the period, while the quote service cannot be reached, is replayed only when it
    // holds every quote of the period: a replay of less would pass for the period's.
    const std::vector<Quote>* quotes = wholeRangeQuotes(query, result);
    if (!quotes) {
        // A fetch that succeeded but did not cover the whole period is treated as a failure with
        // queryNotSatisfied.
        const std::exception_ptr error =
            result.isFailure() ? result.error() : std::make_exception_ptr(QuoteProviderError::queryNotSatisfied());
        m_latestFetchFailed = true;
        // Nothing is loading any more. The quote service out of reach is told in the words of the alert, which
        // the equity pane shows once for all its tabs.
        setSummaryText(QuoteServiceUnreachable::descriptionOf(error) ? EquityViewController::loadErrorText(error).text
                                                                     : fetchErrorText());
        // A retry the user did not ask for shows no alert.
        if (m_unpromptedAnalysis == m_analysisNumber)
            return;
        // A presenter installed by the owner takes the place of the tab's own alert.
        if (m_loadErrorPresenter)
            m_loadErrorPresenter(error);
        else
            presentLoadErrorAlert(error);
        return;
    }
    std::weak_ptr<int> lifetime = m_lifetime;
    const int analysis = m_analysisNumber;
    // Replays with the stored scenario and strategy, the values parametersChanged saved before
    // this run.
    m_scenarioDataSource->analyze(equity, *quotes, scenario().initialInvestment, strategy(),
                                  [this, lifetime, analysis](std::exception_ptr error) {
                                      if (lifetime.lock() && analysis == m_analysisNumber)
                                          analysisDidComplete(error);
                                  });
}

void ScenarioViewController::analysisDidComplete(const std::exception_ptr& error)
{
    // Table and chart are refreshed even when the analysis failed, showing whatever the data
    // source kept.
    m_scenarioTableModel->reload();
    QString summary;
    if (const auto& runs = m_scenarioDataSource->summaryString()) {
        // The summary is HTML: each run is escaped alone and bold runs wrapped in b tags, so the
        // label is set directly rather than through setSummaryText.
        for (const auto& run : *runs) {
            const QString text = run.text.toHtmlEscaped();
            summary += run.isBold ? QStringLiteral("<b>") + text + QStringLiteral("</b>") : text;
        }
    }
    m_summaryTextLabel->setText(summary);
    m_scenarioDataSourceChart->updateChartData(*m_scenarioChartView);
    // An error replaces that summary with the error text and raises an alert.
    if (error) {
        setSummaryText(analysisErrorText());
        presentError(error);
    }
}

void ScenarioViewController::parametersChanged()
{
    // Ignored while hidden: nothing is stored or run and no undo is registered.
    if (!isInWindow())
        return;
    // The previous values are read before the pane's are stored, so the undo action can give them
    // back.
    const InvestmentScenario previousScenario = scenario();
    const InvestmentStrategy previousStrategy = strategy();
    setScenario(m_strategyViewController->scenario());
    setStrategy(m_strategyViewController->strategy());
    runAnalysis();
    if (m_undoManager) {
        std::weak_ptr<int> lifetime = m_lifetime;
        // Undo goes through applyScenarioAndStrategy, which emits parametersChanged and so stores,
        // reruns and registers an undo of its own.
        m_undoManager->registerUndo(this, [this, lifetime, previousScenario, previousStrategy] {
            if (lifetime.lock())
                m_strategyViewController->applyScenarioAndStrategy(previousScenario, previousStrategy);
        });
        m_undoManager->setActionName(strategyChangeActionName());
    }
}

void ScenarioViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Prepares only when the table is empty, so returning to a tab that has results keeps them
    // instead of fetching again.
    if (m_scenarioDataSource->numberOfRows() == 0)
        prepareForCurrentEquity();
}

void ScenarioViewController::tableViewSelectionDidChange()
{
    // Only a single selected row highlights: its chart index becomes a graph x, and the first
    // chart data holding the interactive data set is highlighted there; every other case clears
    // the highlight.
    const auto underlying = m_scenarioChartView->underlyingChartView();
    if (!underlying)
        return;
    // Each kind of underlying view is used through its ChartViewBase.
    const auto chart = std::visit([](auto* view) -> ChartViewBase* { return view; }, *underlying);
    const QModelIndexList rows = m_scenarioTableView->selectionModel()->selectedRows();
    const auto chartIndex =
        rows.size() == 1 ? m_scenarioDataSource->chartIndexForTableRow(rows.front().row()) : std::nullopt;
    const auto& interactive = m_scenarioChartView->interactiveDataSet();
    if (chartIndex && interactive) {
        const auto allData = BaseChartView::allChartData(*underlying);
        for (std::size_t d = 0; d < allData.size(); ++d) {
            const int s = allData[d]->indexOfDataSet(interactive.get());
            if (s < 0)
                continue;
            const double x = m_scenarioChartView->convertXFromDataIndexToGraph(*chartIndex);
            Highlight highlight{x, std::nan(""), static_cast<int>(d), s, 0};
            // y and entry index come from the first entry with exactly that x; with none, y stays
            // NaN and the entry index 0.
            for (std::size_t e = 0; e < interactive->entryCount(); ++e) {
                if (interactive->xAt(e) == x) {
                    highlight.y = interactive->yAt(e);
                    highlight.entryIndex = e;
                    break;
                }
            }
            chart->highlightValue(highlight, false);
            return;
        }
    }
    chart->highlightValue(std::nullopt, false);
}

void ScenarioViewController::chartValueSelected(std::optional<int> index)
{
    // No index, or a chart index with no table row, clears the table's selection.
    const auto row = index ? m_scenarioDataSource->tableRowForChartIndex(*index) : std::nullopt;
    if (!row) {
        m_scenarioTableView->clearSelection();
        return;
    }
    m_scenarioTableView->selectRow(*row);
    m_scenarioTableView->scrollTo(m_scenarioTableModel->index(*row, 0));
    // Focus moves to the table only while the tab is visible.
    if (isInWindow())
        m_scenarioTableView->setFocus();
}

void ScenarioViewController::setSummaryText(const QString& text)
{
    // Plain text is escaped because the label shows rich text.
    m_summaryTextLabel->setText(text.toHtmlEscaped());
}

void ScenarioViewController::presentError(const std::exception_ptr& error)
{
    Alert::present(window(), errorDescription(error));
}

void ScenarioViewController::presentLoadErrorAlert(const std::exception_ptr& error)
{
    const auto [text, informativeText] = EquityViewController::loadErrorText(error);
    Alert::present(window(), text, informativeText);
}

} // namespace quorvel
