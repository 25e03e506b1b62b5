/*
 * Keeps one string and a list of runs, each giving a start, a length and a character format.
 * append adds a run that begins at the current end, so the runs stay contiguous and in order.
 * addAttributes first cuts runs at both ends of the range with splitAt, then merges the format
 * into the runs that fall inside it. formatAt finds the run covering a character by a linear scan,
 * and foregroundAt, toHtml and operator== all read their results through it or through the run
 * list.
 */
#include "AttributedText.h"

#include "Formatting.h"

#include <QBrush>

#include <algorithm>

namespace quorvel {

AttributedText::AttributedText(const QString& text, const QTextCharFormat& format)
{
    append(text, format);
}

AttributedText AttributedText::fromTitle(const PortfolioAsset::AttributedTitle& title)
{
    QTextCharFormat primary;
    primary.setFontWeight(Formatting::mediumWeight());
    QTextCharFormat secondary;
    secondary.setFontWeight(QFont::Normal);
    AttributedText text(title.primary, primary);
    // The " · " separator is appended together with the name, so it takes the regular weight, and
    // it is left out when there is no name.
    if (title.secondary)
        text.append(QStringLiteral(" · ") + *title.secondary, secondary);
    return text;
}

void AttributedText::append(const QString& text, const QTextCharFormat& format)
{
    if (text.isEmpty())
        return;
    // The new run starts at the length before the text is added. For example, appending "cd" to
    // "AB" adds the run {2, 2}. Empty text returns early, so no zero-length run is ever stored.
    m_runs.push_back({length(), static_cast<int>(text.size()), format});
    m_text += text;
}

void AttributedText::splitAt(int position)
{
    for (size_t i = 0; i < m_runs.size(); ++i) {
        Run& run = m_runs[i];
        // Both comparisons are strict, so a position on a run boundary or outside the text splits
        // nothing. For example, the run {0, 5} cut at 2 becomes {0, 2} followed by {2, 3}, with
        // the same format.
        if (run.start < position && position < run.start + run.length) {
            Run tail{position, run.start + run.length - position, run.format};
            run.length = position - run.start;
            m_runs.insert(m_runs.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
            return;
        }
    }
}

void AttributedText::addAttributes(const QTextCharFormat& format, int start, int length)
{
    start = std::clamp(start, 0, this->length());
    // A negative length means the rest of the text. Otherwise the end is clamped, so with a text
    // length of 6, start 2 and length 10 give an end of 6.
    const int end = length < 0 ? this->length() : std::clamp(start + length, start, this->length());
    if (start == end)
        return;
    // Once both cuts are made, each run lies wholly inside or wholly outside [start, end), so the
    // loop merges only the characters in the range. When both cuts fall in one run, the tail from
    // the first cut holds end and is cut again.
    splitAt(start);
    splitAt(end);
    for (Run& run : m_runs) {
        // merge overrides only the properties that the given format sets and keeps every other
        // property of the run.
        if (run.start >= start && run.start + run.length <= end)
            run.format.merge(format);
    }
}

void AttributedText::removeForeground()
{
    for (Run& run : m_runs)
        run.format.clearForeground();
}

QTextCharFormat AttributedText::formatAt(int index) const
{
    for (const Run& run : m_runs) {
        if (index >= run.start && index < run.start + run.length)
            return run.format;
    }
    // An index outside every run, which includes any index into empty text, yields a default
    // format with no properties.
    return {};
}

std::optional<QColor> AttributedText::foregroundAt(int index) const
{
    const QTextCharFormat format = formatAt(index);
    // The property is tested rather than the brush, so a character with no colour set returns
    // nothing instead of a default colour.
    if (!format.hasProperty(QTextFormat::ForegroundBrush))
        return std::nullopt;
    return format.foreground().color();
}

QString AttributedText::toHtml() const
{
    QString html;
    for (const Run& run : m_runs) {
        QStringList style;
        const QTextCharFormat& format = run.format;
        // A named family wins, and monospace is used only when no family is set but the format
        // asks for fixed pitch.
        const QStringList families = format.fontFamilies().toStringList();
        if (!families.isEmpty())
            style << QStringLiteral("font-family:'%1'").arg(families.first());
        else if (format.fontFixedPitch())
            style << QStringLiteral("font-family:monospace");
        if (format.hasProperty(QTextFormat::FontPointSize))
            style << QStringLiteral("font-size:%1pt").arg(format.fontPointSize());
        if (format.hasProperty(QTextFormat::FontWeight))
            style << QStringLiteral("font-weight:%1").arg(format.fontWeight());
        if (format.hasProperty(QTextFormat::ForegroundBrush))
            style << QStringLiteral("color:%1").arg(format.foreground().color().name(QColor::HexArgb));
        const QString text = m_text.mid(run.start, run.length).toHtmlEscaped();
        // A run with none of these properties is emitted as bare escaped text, with no span.
        html += style.isEmpty() ? text : QStringLiteral("<span style=\"%1\">%2</span>").arg(style.join(u';'), text);
    }
    if (m_alignment) {
        // AlignRight is tested before AlignHCenter, and any other flags give left.
        const char* align = (*m_alignment & Qt::AlignRight)     ? "right"
                            : (*m_alignment & Qt::AlignHCenter) ? "center"
                                                                : "left";
        html = QStringLiteral("<div align=\"%1\">%2</div>").arg(QLatin1String(align), html);
    }
    return html;
}

bool operator==(const AttributedText& a, const AttributedText& b)
{
    // The alignments are compared as optionals, so an unset alignment differs from an explicit
    // left one.
    if (a.m_text != b.m_text || a.m_alignment != b.m_alignment)
        return false;
    // Equal when every character carries the same attributes, however the runs are cut.
    for (int i = 0; i < a.length(); ++i) {
        if (a.formatAt(i) != b.formatAt(i))
            return false;
    }
    return true;
}

} // namespace quorvel
