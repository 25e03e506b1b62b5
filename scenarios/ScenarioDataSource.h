#pragma once

#include "DecimalNumberFormatter.h"
#include "Decimal.h"
#include "EquityInfo.h"
#include "InvestmentStrategy.h"
#include "Quote.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

namespace quorvel {

// The base of the scenario tabs' data sources: an object that runs a replay, keeps its results and answers
// the tab's questions (rows, cells, which table row belongs to a chart point and back) without the tab knowing
// what kind of run it shows. Everything here is plain data, free of widgets: the views turn the text runs,
// glyph colours and chart values into what they draw.
//
// Main thread: every member is called there; the replays run on dispatch queues and their results are stored
// on the main queue. Made with std::make_shared (running work holds the data source weakly).
class ScenarioDataSource : public std::enable_shared_from_this<ScenarioDataSource> {
public:
    struct ColumnSpec {
        QString ident; // the identifier the table asks cells for
        QString title;
        bool isNumeric = false; // numeric columns get a right-aligned header
        int width = 0;
        int minWidth = 0;
        int maxWidth = 0;
    };

    // One run of an attributed text: plain, or in the system's bold font.
    struct TextRun {
        QString text;
        bool isBold = false;

        friend bool operator==(const TextRun&, const TextRun&) = default;
    };
    using AttributedText = std::vector<TextRun>;

    // The colours that mark the replay's events (the views map them to the platform's colours).
    enum class EventColour { white, systemBlue, systemGreen, systemPurple, systemYellow };

    // A table cell: its text and, for a cell that starts with a coloured glyph ("● Buy"), the glyph's colour.
    struct Cell {
        QString text;
        std::optional<EventColour> glyphColour;

        friend bool operator==(const Cell&, const Cell&) = default;
    };

    // Called once on the main queue with null on success or the run's error.
    using Completion = std::function<void(std::exception_ptr)>;

    ScenarioDataSource();
    ScenarioDataSource(const ScenarioDataSource&) = delete;
    ScenarioDataSource& operator=(const ScenarioDataSource&) = delete;
    virtual ~ScenarioDataSource();

    virtual const std::vector<ColumnSpec>& tableColumnSpecs() const { return m_tableColumnSpecs; }
    virtual void setTableColumnSpecs(std::vector<ColumnSpec> specs) { m_tableColumnSpecs = std::move(specs); }
    // Formats money in the equity's currency; none until the scenario view sets one.
    virtual const std::shared_ptr<DecimalNumberFormatter>& currencyFormatter() const { return m_currencyFormatter; }
    virtual void setCurrencyFormatter(std::shared_ptr<DecimalNumberFormatter> formatter)
    {
        m_currencyFormatter = std::move(formatter);
    }
    // The summary line of the latest run; none before the first run (and, for a single scenario, after a
    // failed one).
    virtual const std::optional<AttributedText>& summaryString() const { return m_summaryString; }
    virtual void setSummaryString(std::optional<AttributedText> summary) { m_summaryString = std::move(summary); }

    // Starts a run and returns at once. Base: nothing (the completion is not called).
    virtual void analyze(std::shared_ptr<EquityInfo> equity, std::vector<Quote> quotes, Decimal initialInvestment,
                         InvestmentStrategy strategy, Completion completion);
    // Forgets the latest run. Base: nothing.
    virtual void reset();
    virtual int numberOfRows() const;
    // The cell of the column in the row; none for a row outside the results. Base: none.
    virtual std::optional<Cell> objectValue(const QString& ident, int row) const;
    // Chart index i is table row i unless a subclass maps them otherwise.
    virtual std::optional<int> tableRowForChartIndex(int index) const;
    virtual std::optional<int> chartIndexForTableRow(int row) const;

    // The label of every chart axis for a value that is a fraction: a no-break space and "0.00%" below
    // 0.0001 in magnitude, else the signed percentage with at least two fraction digits ("+4.41%").
    QString stringForValue(double value) const;

    // A percent formatter with the positive prefix "+" and two fraction digits, in the current locale.
    static NumberFormatter makePercentFormatter();
    // The formatter's text of the value, or the fallback when it gives none.
    static QString formatted(const NumberFormatter* formatter, const Decimal& value, const QString& fallback);
    // A column of the data source's table.
    static ColumnSpec column(const char* ident, const char* title, bool isNumeric, int width, int minWidth,
                             int maxWidth);
    // The summary of a run whose period holds no bar with prices (before the day's session opens, a holiday):
    // nothing was invested, so there is no return to tell.
    static QString noPricesText() { return QStringLiteral("No prices in this period: nothing was invested."); }
    // "—", what a cell shows without a value.
    static const QString& emDash();

private:
    std::vector<ColumnSpec> m_tableColumnSpecs;
    std::shared_ptr<DecimalNumberFormatter> m_currencyFormatter;
    std::optional<AttributedText> m_summaryString;
};

} // namespace quorvel
