/*
 * Opens the sample workspace under a right-to-left locale, pictures its portfolio and then its
 * first watchlist equity through the Tour, and checks the drawn figures. Qt's and ICU's default
 * locales are switched first, and the walk switches them back to en_US on both of its exit paths.
 * Each check reads one window grab, taken after the shoot, in window coordinates from inWindow.
 * The checks report through tour.fail under the picture's name and never stop the walk, so one run
 * can collect every fault.
 */
#include "RightToLeftWalk.h"

#include "AppDelegate.h"
#include "EquityViewController.h"
#include "FigureRuns.h"
#include "MainSplitViewController.h"
#include "MainWindow.h"
#include "MasterSourceViewController.h"
#include "MoneyChartView.h"
#include "PortfolioHoldingsViewController.h"
#include "PortfolioSourceTableCellView.h"
#include "PortfolioViewController.h"
#include "RenderCheck.h"
#include "RenderedView.h"
#include "Tour.h"
#include "WorkspaceDocumentController.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>

#include <unicode/locid.h>

using namespace std::chrono_literals;

namespace quorvel::test {

namespace {

// The locale of the process's texts, ICU's and Qt's, as the application sets them at start.
void useLocale(const char* name)
{
    // Qt and ICU each keep their own default locale, so both are set for the application's texts
    // to follow one locale.
    QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(name), status);
}

// The figure's digits are the locale's: one digit system, named by its zero.
bool inDigitsOf(const QString& figure, char16_t zero)
{
    // The set holds one zero per digit system found; an empty set means the text has no digits, as
    // a dash does, and passes.
    const auto zeros = digitZeros(figure);
    // With zero U+0660, Arabic-Indic digits alone give {U+0660} and pass; a Latin 5 among them
    // adds '0' and fails.
    return zeros.empty() || zeros == std::set<char16_t>{zero};
}

void checkSourceList(Tour& tour, const QString& name, const QImage& picture, MasterSourceViewController* sources,
                     char16_t zero)
{
    QTableView* table = sources->portfoliosTableView();
    // The widget placed on the first row's first cell; the cast yields null when there is none or
    // it is another type.
    auto* cell = dynamic_cast<PortfolioSourceTableCellView*>(table->indexWidget(table->model()->index(0, 0)));
    if (!cell) {
        tour.fail(name, QStringLiteral("the source list shows no portfolio row"));
        return;
    }
    const QString value = cell->valueField()->text();
    if (!inDigitsOf(value, zero))
        tour.fail(name, QStringLiteral("the portfolio row's value “%1” mixes digit systems").arg(value));
    // In window coordinates, to match the grabbed picture.
    const QRect gainArea = inWindow(cell->changeField());
    const QRect gainInk = inkBounds(picture, gainArea);
    // The gain's ink must end within 4 px of its area's right edge: with the area's right at 300,
    // ink ending at 297 passes and ink ending at 290 fails. An empty ink box, with nothing drawn,
    // skips the test.
    if (!gainInk.isEmpty() && gainArea.right() - gainInk.right() > 4)
        tour.fail(name, QStringLiteral("the portfolio row's gain leaves the row's trailing edge"));
    if (const QString fault = figuresRunTogether(picture, inWindow(cell->valueField()), gainArea); !fault.isEmpty())
        tour.fail(name, QStringLiteral("the portfolio row's value and gain run together: ") + fault);
}

// A sentence of words and isolated figures that a label shows after a figure of its own (the header's value, the
// equity's price): it starts at the label's leading edge and each of its pieces stands after the one before it, beside
// it, as its English words read.
void checkSentence(Tour& tour, const QString& name, const QImage& picture, const QString& what, QLabel* before,
                   QLabel* label, const QString& sentence)
{
    const QRect beforeInk = inkBounds(picture, inWindow(before));
    const QRect area = inWindow(label);
    const QRect ink = inkBounds(picture, area);
    // Without ink on either label there is nothing to measure.
    if (beforeInk.isEmpty() || ink.isEmpty())
        return;
    const int lineHeight = QFontMetrics(label->font()).height();
    // Fails if the ink starts more than 4 px from the label's left edge, or the gap after the
    // preceding figure exceeds one line. With a line height of 17 and the figure ending at 120,
    // ink starting at 150 leaves 30 px and fails.
    if (ink.left() - area.left() > 4 || ink.left() - beforeInk.right() > lineHeight)
        tour.fail(name, QStringLiteral("%1 stands %2 px away from the figure it follows")
                            .arg(what)
                            .arg(ink.left() - beforeInk.right()));
    QString fault;
    // Splitting the sentence can itself report a fault; the picture is searched for the pieces'
    // order only when it did not.
    const std::vector<SentencePiece> pieces = sentencePieces(sentence, label->font(), &fault);
    if (fault.isEmpty())
        fault = piecesOutOfReadingOrder(picture, area, pieces, lineHeight, beforeInk);
    if (!fault.isEmpty())
        tour.fail(name, what + QStringLiteral(" does not read in order: ") + fault);
}

void checkHeader(Tour& tour, const QString& name, const QImage& picture, PortfolioViewController* pane)
{
    checkSentence(tour, name, picture, QStringLiteral("the header's summary"), pane->currentValueLabel,
                  pane->summaryLabel, pane->summaryText().string());
}

// Reads the axis's tick labels as text, not from the picture.
void checkAxis(Tour& tour, const QString& name, PortfolioViewController* pane, char16_t zero)
{
    // A scale's letter torn from its number would stand as a Latin capital right after a digit.
    static const QRegularExpression tornLetter(QStringLiteral("\\d\\s*[KMBT]\\b"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    // With Unicode properties, \d also matches Arabic-Indic digits, so a label such as "١٢ M" is
    // caught as well as "12M".
    for (const QString& label : pane->performanceChartView->barLineChart()->yAxis->tickVectorLabels())
        if (!inDigitsOf(label, zero) || label.contains(tornLetter))
            tour.fail(name, QStringLiteral("the money axis writes “%1”").arg(label));
}

void checkHoldings(Tour& tour, const QString& name, const QImage& picture, QTableView* table, char16_t zero)
{
    const QAbstractItemModel* model = table->model();
    // Column 0 is never checked; each later cell is compared with the last drawn cell to its left
    // in the same row.
    for (int row = 0; row < model->rowCount(); ++row) {
        QRect previous;
        for (int column = 1; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            const QString shown = index.data(Qt::DisplayRole).toString();
            // Shrunk by one pixel on each side so grid lines do not count as ink.
            const QRect cell = cellRectInWindow(table, index).adjusted(1, 1, -1, -1);
            if (shown.isEmpty() || cell.isEmpty() || inkBounds(picture, cell).isEmpty()) {
                // A blank cell breaks the chain, so cells on either side of it are not compared
                // with each other.
                previous = QRect();
                continue;
            }
            if (!inDigitsOf(shown, zero))
                tour.fail(name, QStringLiteral("the holdings cell “%1” mixes digit systems").arg(shown));
            if (!previous.isEmpty())
                if (const QString fault = figuresRunTogether(picture, previous, cell); !fault.isEmpty())
                    tour.fail(name, QStringLiteral("holdings row %1, columns %2 and %3 run together: %4")
                                        .arg(row)
                                        .arg(column - 1)
                                        .arg(column)
                                        .arg(fault));
            previous = cell;
        }
    }
}

void walkLocale(Tour& tour, AppDelegate& delegate, const char* locale, char16_t zero, const QString& language)
{
    const QString prefix = QString::fromLatin1(locale);
    const QString name = prefix + QStringLiteral("-sample-portfolio");
    useLocale(locale);
    delegate.openSampleDocument();
    auto& controller = delegate.documentController();
    // The document opened last is taken as the sample just opened.
    const auto document = controller.documents().empty() ? nullptr : controller.documents().back();
    MainWindow* window = document ? MainWindow::forDocument(document) : nullptr;
    if (!window) {
        tour.fail(name, QStringLiteral("the sample workspace did not open under ") + prefix);
        // Restores the default so the next locale and later walks start from en_US.
        useLocale("en_US");
        return;
    }
    Tour::placeWindow(window);
    tour.settle();
    MasterSourceViewController* sources = window->splitViewController()->masterSourceViewController();
    sources->portfoliosTableView()->selectRow(0, false);
    tour.settle();
    PortfolioViewController* pane = Tour::portfolioPane(window);
    PortfolioHoldingsViewController* holdings = nullptr;
    // Takes the first tab page that is a holdings controller.
    for (int i = 0; pane && i < pane->tabViewController->count() && !holdings; ++i)
        holdings = qobject_cast<PortfolioHoldingsViewController*>(pane->tabViewController->widget(i));
    if (!pane || !holdings) {
        tour.fail(name, QStringLiteral("the portfolio pane with its holdings is not shown under ") + prefix);
    } else {
        // The holdings tab is made current so that its table is drawn in the shot and the grab.
        pane->tabViewController->setCurrentWidget(holdings);
        tour.settle();
        tour.shoot(name,
                   language + QStringLiteral(": the source list and the sample portfolio's value chart and holdings"),
                   window,
                   {{sources->portfoliosTableView()->viewport(), QStringLiteral("the portfolio list")},
                    {pane->performanceChartView, QStringLiteral("the value chart")},
                    {holdings->holdingsTableView()->viewport(), QStringLiteral("the holdings table")}});
        // One grab serves all four checks, so they all judge the same frame.
        const QImage picture = grabWindow(window);
        checkSourceList(tour, name, picture, sources, zero);
        checkHeader(tour, name, picture, pane);
        checkAxis(tour, name, pane, zero);
        checkHoldings(tour, name, picture, holdings->holdingsTableView(), zero);
    }
    // The first equity of the watchlist: its price, then the summary of its change, time and market.
    const QString equityName = prefix + QStringLiteral("-sample-equity");
    // The equity part runs even when the portfolio part failed, since the window is still open.
    sources->equitiesTableView()->selectRow(0, false);
    tour.settle();
    EquityViewController* equity = Tour::equityPane(window);
    if (!equity || !equity->isVisible()) {
        tour.fail(equityName, QStringLiteral("the equity pane is not shown under ") + prefix);
    } else {
        tour.shoot(equityName, language + QStringLiteral(": the sample workspace's first watchlist equity"), window,
                   {{equity->currentPriceLabel(), QStringLiteral("the price")},
                    {equity->summaryLabel(), QStringLiteral("the summary")}});
        const QImage picture = grabWindow(window);
        if (!inDigitsOf(equity->currentPriceLabel()->text(), zero))
            tour.fail(equityName,
                      QStringLiteral("the price “%1” mixes digit systems").arg(equity->currentPriceLabel()->text()));
        // The price label is the figure the summary must follow.
        checkSentence(tour, equityName, picture, QStringLiteral("the equity's summary"), equity->currentPriceLabel(),
                      equity->summaryLabel(), equity->summary().string());
    }
    // The window settles before it is closed and again after the locale is reset, so the next walk
    // begins with no pending events.
    tour.settle(100ms);
    controller.closeDocument(document);
    useLocale("en_US");
    tour.settle(100ms);
}

} // namespace

void walkRightToLeftLocales(Tour& tour, AppDelegate& delegate)
{
    // U+0660 is the Arabic-Indic zero; U+06F0 on the next line is the extended Arabic-Indic zero
    // that Persian uses.
    walkLocale(tour, delegate, "ar_SA", u'\u0660', QStringLiteral("Arabic (Saudi Arabia)"));
    walkLocale(tour, delegate, "fa_IR", u'\u06f0', QStringLiteral("Persian (Iran)"));
}

} // namespace quorvel::test
