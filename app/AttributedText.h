#pragma once

#include "PortfolioAsset.h"

#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QMetaType>
#include <QString>
#include <QTextCharFormat>

namespace quorvel {

// Text with character attributes (font, weight, foreground colour) over ranges of it and an optional
// paragraph alignment: what tables, labels and combo boxes show for amounts, gains and titles.
// A plain value; the runs always cover the whole text, in order.
class AttributedText {
public:
    struct Run {
        int start = 0;
        int length = 0;
        QTextCharFormat format;
    };

    AttributedText() = default;
    explicit AttributedText(const QString& text, const QTextCharFormat& format = QTextCharFormat());

    // The symbol in the medium weight, then " · " and the name (when there is one) in the regular weight,
    // both in the application's font.
    static AttributedText fromTitle(const PortfolioAsset::AttributedTitle& title);

    const QString& string() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }
    int length() const { return static_cast<int>(m_text.size()); }
    const std::vector<Run>& runs() const { return m_runs; }

    void append(const QString& text, const QTextCharFormat& format = QTextCharFormat());
    // Merges the format's properties into the characters of the range (the whole text by default).
    void addAttributes(const QTextCharFormat& format, int start = 0, int length = -1);
    // Drops the foreground colour over the whole text.
    void removeForeground();

    // The attributes in force at the character.
    QTextCharFormat formatAt(int index) const;
    // The foreground colour at the character; nothing when none is set there.
    std::optional<QColor> foregroundAt(int index) const;

    std::optional<Qt::Alignment> alignment() const { return m_alignment; }
    void setAlignment(std::optional<Qt::Alignment> alignment) { m_alignment = alignment; }

    // As simple rich text for labels and item delegates.
    QString toHtml() const;

    friend bool operator==(const AttributedText& a, const AttributedText& b);

private:
    void splitAt(int position);

    QString m_text;
    std::vector<Run> m_runs;
    std::optional<Qt::Alignment> m_alignment;
};

} // namespace quorvel

Q_DECLARE_METATYPE(quorvel::AttributedText)
