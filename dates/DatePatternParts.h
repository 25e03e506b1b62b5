#pragma once

#include <vector>

#include <QString>

namespace quorvel {

// A Unicode date pattern ("d 'de' MMMM 'de' y") cut into its fields and the literal text between them: ASCII
// letters outside quotes are fields ("MMMM": the letter and its count), everything else is literal, with the
// quotes taken off ("'de'" is "de", "''" a quote).
struct DatePatternParts {
    struct Part {
        QChar letter; // a field's letter; null for literal text
        int count = 0;
        QString literal;
        qsizetype position = 0; // where a field's letters begin in the pattern

        bool isField() const { return !letter.isNull(); }
    };

    static std::vector<Part> of(const QString& pattern);
    // Whether the pattern has a field of the letter ("G": an era).
    static bool names(const QString& pattern, QChar letter);
};

} // namespace quorvel
