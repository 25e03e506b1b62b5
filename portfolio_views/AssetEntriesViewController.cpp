/*
 * A tab listing asset entries: the constructor builds the title line and a single-shot day timer,
 * and a subclass adds its content, calls setUpTable() and supplies the pure virtual hooks. Each
 * slice passed to updateCurrentData() is kept, turned into the listed entries and their figures,
 * and handed to the table model. The model resets only when the portfolio or its primary currency
 * changed. updateTitle() writes the title and, when a manager calendar exists, arms the timer,
 * whose firings write the title again once the calendar's day moves on. The model reads the column
 * identifiers and entryValue() through friendship; cellValue() reads through the model's cell
 * cache.
 */
#include "AssetEntriesViewController.h"

#include "AssetEntriesTableModel.h"
#include "AttributedText.h"
#include "CalendarTexts.h"
#include "DateComponents.h"
#include "PortfolioManager.h"
#include "TableColumnFitter.h"
#include "TextTableCellDelegate.h"
#include "YearMonthDay.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

AssetEntriesViewController::AssetEntriesViewController(const std::vector<TableColumn>& columns, Listing listing,
                                                       QWidget* parent)
    : QWidget(parent), m_columnIdentifiers(identifiers(columns)), m_listing(listing)
{
    for (const TableColumn& column : columns)
        m_columnTitles.append(column.title);
    m_layout = new QVBoxLayout(this);
    m_titleLabel = new QLabel(this);
    m_layout->addWidget(m_titleLabel);
    m_dayTimer = new QTimer(this);
    m_dayTimer->setSingleShot(true);
    connect(m_dayTimer, &QTimer::timeout, this, &AssetEntriesViewController::dayTimerFired);
}

AssetEntriesViewController::~AssetEntriesViewController() = default;

QStringList AssetEntriesViewController::identifiers(const std::vector<TableColumn>& columns)
{
    QStringList identifiers;
    for (const TableColumn& column : columns)
        identifiers.append(column.identifier);
    return identifiers;
}

bool AssetEntriesViewController::isNumericColumn(const QString& columnIdentifier, const QStringList& columnIdentifiers)
{
    // indexOf gives -1 for an unknown identifier and 0 for the first column, so neither counts as
    // numeric.
    return columnIdentifiers.indexOf(columnIdentifier) > 0;
}

void AssetEntriesViewController::updateTitle()
{
    m_titleLabel->setText(titleText());
    // The timer is stopped and the titled day cleared before the calendar is looked up. Without a
    // calendar, no earlier timer is left to rewrite the title, and dayTimerFired() returns at
    // once.
    m_dayTimer->stop();
    m_titledDay.reset();
    const auto calendar = managerCalendar();
    if (!calendar)
        return;
    const Date now = Date::now();
    m_titledDay = calendar->startOfDay(now);
    armDayTimer(*calendar, now);
}

void AssetEntriesViewController::armDayTimer(const Calendar& calendar, Date now)
{
    constexpr double kLongestSleep = 60; // seconds
    // The seconds are rounded up to whole milliseconds before the margin is added: 12.3 s gives
    // 12300 + 50 = 12350 ms.
    const double seconds = calendar.secondsUntilNextDay(now, kLongestSleep);
    // A little past the turn, so that the clock read on waking stands in the new day.
    m_dayTimer->start(static_cast<int>(std::ceil(seconds * 1000)) + 50);
}

void AssetEntriesViewController::dayTimerFired()
{
    const auto calendar = managerCalendar();
    // With no calendar or no titled day, the timer stays unarmed until updateTitle() runs again.
    if (!calendar || !m_titledDay)
        return;
    const Date now = Date::now();
    // A wake-up within the same day only arms the timer again; a new day goes through
    // updateTitle(), which records that day and arms the timer itself.
    if (calendar->startOfDay(now) != *m_titledDay)
        updateTitle();
    else
        armDayTimer(*calendar, now);
}

void AssetEntriesViewController::addContent(QWidget* content)
{
    // Stretch factor 1 gives the content all the height the title label leaves.
    m_layout->addWidget(content, 1);
}

void AssetEntriesViewController::setUpTable(QTableView* table)
{
    // The model is a child of this controller and keeps a reference to it for its whole life.
    m_tableModel = new AssetEntriesTableModel(*this);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setModel(m_tableModel);
    table->setItemDelegate(new TextTableCellDelegate(table));
    TableColumnFitter::install(table, {0});

    // Laid over the rows while the slice's snapshots are pending, the header left in sight; drawn as the charts draw
    // their no-data texts.
    m_loadingLabel = new QLabel(loadingText(), table->viewport());
    m_loadingLabel->setAlignment(Qt::AlignCenter);
    m_loadingLabel->setAutoFillBackground(true);
    m_loadingLabel->setBackgroundRole(QPalette::Base);
    m_loadingLabel->setForegroundRole(QPalette::Text);
    // The label is a plain child of the viewport, not laid out by it; eventFilter() keeps it sized
    // to the viewport on each resize.
    m_loadingLabel->setGeometry(table->viewport()->rect());
    m_loadingLabel->hide();
    table->viewport()->installEventFilter(this);
}

bool AssetEntriesViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Only resize events of the label's parent, the viewport, are acted on. The event is still
    // passed on, so the viewport handles it as usual.
    if (m_loadingLabel && watched == m_loadingLabel->parent() && event->type() == QEvent::Resize)
        m_loadingLabel->setGeometry(static_cast<QWidget*>(watched)->rect());
    return QWidget::eventFilter(watched, event);
}

void AssetEntriesViewController::updateCurrentData(const PortfolioDataSlice& slice, const PortfolioReloadReason&)
{
    // Amounts of another portfolio, or in another currency, are other rows: the table starts over.
    const auto& previous = m_currentData.portfolio;
    // Compared before m_currentData is overwritten. The same portfolio pointer with the same
    // primary currency keeps the rows, while the first slice, with no previous portfolio, always
    // resets.
    const bool samePortfolio =
        previous && previous == slice.portfolio && m_shownCurrency == slice.portfolio->primaryCurrency;
    m_currentData = slice;
    if (m_currentData.portfolio)
        m_shownCurrency = m_currentData.portfolio->primaryCurrency;
    if (m_loadingLabel)
        m_loadingLabel->setVisible(m_currentData.snapshotsPending);
    if (m_currentData.snapshotsPending) {
        // Nothing is listed until the snapshots come. This portfolio's rows stay in the table, out of sight under
        // the loading text, so that the new figures update them in place (the table keeps its selection and
        // scroll position); another portfolio's rows go at once.
        m_assetEntries.clear();
        if (!samePortfolio)
            m_tableModel->setRows({}, true);
        reloadViews();
        return;
    }
    m_assetEntries = m_listing == Listing::heldAssets ? m_currentData.assetEntries(true, false)
                                                      : m_currentData.assetEntries(false, true);
    std::vector<AssetEntriesTableModel::Row> rows;
    rows.reserve(m_assetEntries.size());
    for (const PortfolioAsset& entry : m_assetEntries)
        rows.push_back({entry, entryFigures(entry)});
    m_tableModel->setRows(std::move(rows), !samePortfolio);
    reloadViews();
}

std::shared_ptr<ExportBroker> AssetEntriesViewController::exportBroker() const
{
    if (!m_currentData.portfolio)
        return nullptr;
    return makeExportBroker();
}

QVariant AssetEntriesViewController::cellValue(const QString& columnIdentifier, int row) const
{
    const auto column = m_columnIdentifiers.indexOf(columnIdentifier);
    // The bound is the listed entries. While snapshots are pending these are empty, even though
    // the model may still hold the earlier rows.
    if (!m_currentData.portfolio || column < 0 || row < 0 || row >= static_cast<int>(m_assetEntries.size()))
        return {};
    return m_tableModel->cell(row, static_cast<int>(column));
}

std::optional<Calendar> AssetEntriesViewController::managerCalendar() const
{
    if (!m_currentData.portfolio)
        return std::nullopt;
    // The manager is held weakly; once it is gone there is no calendar.
    const auto manager = m_currentData.portfolio->manager.lock();
    if (!manager)
        return std::nullopt;
    return manager->calendar();
}

std::optional<Date> AssetEntriesViewController::startOfDay(const YearMonthDay& day, const Calendar& calendar,
                                                           int64_t dayOffset)
{
    DateComponents components;
    components.year = day.year;
    components.month = day.month;
    // The day number is passed on unchecked: the 31st with an offset of 1 asks the calendar for
    // day 32.
    components.day = day.day + dayOffset;
    return calendar.date(components);
}

QString AssetEntriesViewController::dayFromToday(Date day, Date today, const Calendar& calendar)
{
    return CalendarTexts::longDate(day, calendar) + QStringLiteral(" (") +
           CalendarTexts::relativeDay(day, today, calendar) + QStringLiteral(")");
}

} // namespace quorvel
