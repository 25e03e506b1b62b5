#pragma once

#include "AttributedText.h"
#include "DateFormatter.h"
#include "DateRange.h"
#include "Decimal.h"
#include "EquityEvent.h"
#include "EquityInfo.h"
#include "PortfolioManager.h"
#include "Quote.h"
#include "QuoteQuery.h"

#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QString>

namespace quorvel {

// The display operations every pane, table and chart shares: gain and loss colours with their glyphs,
// money texts, price changes, date texts that honour the user's time-zone choice, a palette for pie
// charts and the caption of adjusted prices. Never instantiated; main thread only (the shared values
// are made once, on first use).
class Formatting {
public:
    Formatting() = delete;

    // How a gain (above zero), a loss (below zero) or no change is shown.
    struct SignStyle {
        QString glyph;
        QColor color;
        QFont::Weight weight;
    };

    static const QColor& gainColor();
    static const QColor& lossColor();
    static const QColor& cautionColor();
    // The colour of secondary labels and inert entries.
    static QColor secondaryLabelColor();
    // The text colour of a disabled control.
    static QColor disabledControlTextColor();
    // The point size of the control font at its default size.
    static double controlFontSize();
    // The weight of emphasized parts of a text (an asset's code, a gain's amount): medium where the
    // application's font has a face for it, else bold, so that the part never looks like the rest.
    static QFont::Weight mediumWeight();
    // The monospaced system font at controlFontSize, in the given weight.
    static QFont monospacedFont(QFont::Weight weight = QFont::Normal);

    // The figure between a first-strong isolate and its pop (U+2068 … U+2069): composed into a longer text, it
    // reads as one unit in its own direction (an Arabic amount right to left, a Latin one left to right) and
    // neither takes its neighbours' direction nor gives them its own. Empty stays empty.
    static QString isolated(const QString& figure);
    // A sentence of words and isolated figures as rich text for a label, laid out left to right as its words
    // are written, whichever script its figures are in: a paragraph takes its direction from its first strong
    // letter, which Qt finds inside an isolated figure too (an Arabic gain first would turn the sentence round
    // and push it to the label's far edge).
    static QString sentenceHtml(const AttributedText& sentence);

    // ▲ in the darkened gain colour (medium), ▼ in the loss colour (medium), or ◼ in the secondary label
    // colour (regular) for exactly zero.
    static SignStyle signStyle(const Decimal& value);

    // A money amount for a right-aligned numeric table cell, in the currency's accounting form; zero is
    // "—". Emphasized (a gain column) takes the sign's weight and colour; otherwise only zero is coloured.
    static AttributedText attributedAmount(const Decimal& amount, const QString& currencyCode, int fractionDigits,
                                           bool emphasized);
    // The total value of a portfolio in its primary currency; empty when it cannot be formatted.
    static QString totalValueString(const PortfolioManager::Valuation& valuation);
    // The gain (the total value less what was put in), with the sign's glyph and colour: "▲ $1,234.50".
    static AttributedText attributedTotalGain(const PortfolioManager::Valuation& valuation);
    // The price as it should be shown. Quote services send some prices as single-precision numbers whose
    // binary digits come through as decimals (285.14 arrives as 285.1400146484375); such a price is shown
    // as the shortest decimal that names the same single-precision number (285.14). Any other price,
    // every exact decimal entered or computed, is returned as it is.
    static Decimal displayedPrice(const Decimal& price);
    // The change from the reference to the current price: "+5.00% ▲ +$0.50" in the sign's colour. Both
    // prices are taken as displayedPrice shows them. Empty when either price is unknown (an equity not yet
    // quoted, say): there is no change to tell then, not a loss of everything or a rise from nothing.
    static AttributedText attributedPriceChange(const EquityInfo& equity, std::optional<Decimal> referencePrice,
                                                std::optional<Decimal> currentPrice);

    // A new long-date, long-time formatter in the local zone when the user prefers it at the moment of
    // the call, otherwise in the zone of the equity's exchange.
    static DateFormatter dateTimeFormatter(const EquityInfo& equity);
    // "March 5, 2024, 9:30 AM → 9:35 AM EST" within a day, "March 5, 2024" for exactly one day,
    // "March 4, 2024 → March 8, 2024" (the last second's day) for longer ranges.
    static QString dateRangeText(const DateRange& range, const EquityInfo& equity);
    static QString quoteDateRangeText(const Quote& quote, const EquityInfo& equity);

    // Count fully saturated colours with hues from the first hue towards the last (hues wrap at 1.0).
    static std::vector<QColor> palette(int count, double firstHue, double lastHue, double brightness);

    // "Prices adjusted for splits." or "Prices adjusted for splits & dividends." when the first quote
    // precedes the last split (or last event of any kind) and so was adjusted; nothing otherwise.
    static std::optional<QString> priceAdjustmentCaption(QuoteQuery::PriceAdjustment adjustment,
                                                         const std::optional<std::vector<Quote>>& quotes,
                                                         const std::vector<EquityEvent>& events);
};

} // namespace quorvel
