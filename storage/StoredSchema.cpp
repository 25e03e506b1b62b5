#include "StoredSchema.h"

#include "SQLiteDatabase.h"
#include "SQLiteError.h"
#include "SQLiteResultSet.h"
#include "StoredDataRefusal.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace quorvel {

namespace {

// SQLite folds the letter case of ASCII letters only: "\u212A" (the Kelvin sign) is not "k" to it.
QString asciiLower(QStringView text)
{
    QString folded;
    folded.reserve(text.size());
    // Only A to Z move, by 32 code points to a to z; every other character, ASCII or not, is kept
    // as it is.
    for (const QChar c : text)
        folded += (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? QChar(c.unicode() + 32) : c;
    return folded;
}

bool sameName(const QString& a, const QString& b)
{
    return asciiLower(a) == asciiLower(b);
}

bool isNameCharacter(QChar c)
{
    // Besides letters, digits, _ and $, any code unit from 0x80 up counts as part of a name,
    // whatever Unicode calls it.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c.unicode() >= 0x80;
}

// The text between an opening quote at `from` and its closing `close`, a doubled `close` standing for one; `from`
// ends after the closing quote (or at the end of an unterminated text).
QString quotedAt(const QString& sql, qsizetype& from, QChar close)
{
    QString text;
    ++from;
    while (from < sql.size()) {
        if (sql[from] == close) {
            // Brackets have no escaped form, so the first ] ends the name; for quotes a doubled
            // quote stands for one, so 'it''s' yields it's.
            if (close != QLatin1Char(']') && from + 1 < sql.size() && sql[from + 1] == close) {
                text += close;
                from += 2;
                continue;
            }
            ++from;
            return text;
        }
        text += sql[from++];
    }
    return text;
}

QString typeWord(const QString& type)
{
    // An object whose type column was empty or NULL is called an object in messages.
    return type.isEmpty() ? QStringLiteral("object") : type;
}

// "the table “transactions”", "the trigger “wipe” of the table “transactions”".
QString subject(const StoredSchema::Object& object)
{
    QString text = QStringLiteral("the %1 %2").arg(typeWord(object.type), storedData::quotedText(object.name));
    if ((object.type == QLatin1String("index") || object.type == QLatin1String("trigger")) && !object.table.isEmpty())
        text += QStringLiteral(" of the table %1").arg(storedData::quotedText(object.table));
    return text;
}

// Returns the first of `names`, in their order, with no match in ASCII case only, so a message
// names the earliest such column.
std::optional<QString> firstMissing(const QStringList& names, const QStringList& among)
{
    for (const QString& name : names)
        if (std::none_of(among.begin(), among.end(), [&](const QString& other) { return sameName(name, other); }))
            return name;
    return std::nullopt;
}

// How the object as found differs from the one made under its name; nothing when it does not.
std::optional<QString> objectDifference(const StoredSchema::Object& made, const StoredSchema::Object& found)
{
    // A differing type is reported before the tokens or columns are looked at.
    if (!sameName(made.type, found.type))
        return QStringLiteral("holds %1 where Quorvel makes %2").arg(subject(found), subject(made));
    // Token equality is the whole test of sameness; the checks below only find words for a
    // difference already known.
    if (made.tokens == found.tokens)
        return std::nullopt;
    if (made.type == QLatin1String("table")) {
        if (const auto dropped = firstMissing(made.columns, found.columns))
            return QStringLiteral("holds %1 without its column %2")
                .arg(subject(found), storedData::quotedText(*dropped));
        if (const auto added = firstMissing(found.columns, made.columns))
            return QStringLiteral("holds %1 with the column %2, which Quorvel does not make")
                .arg(subject(found), storedData::quotedText(*added));
        // Both column sets match by now, so `at` is the position of each made column's namesake in
        // found; declarations are compared ignoring ASCII case.
        for (qsizetype k = 0; k < made.columns.size(); ++k) {
            const auto named = std::find_if(found.columns.begin(), found.columns.end(),
                                            [&](const QString& column) { return sameName(column, made.columns[k]); });
            const qsizetype at = named - found.columns.begin();
            if (at < found.declarations.size() &&
                asciiLower(found.declarations[at]) != asciiLower(made.declarations[k]))
                return QStringLiteral("holds %1 whose column %2 is declared %3 where Quorvel declares it %4")
                    .arg(subject(found), storedData::quotedText(found.columns[at]),
                         storedData::quotedText(found.declarations[at]), storedData::quotedText(made.declarations[k]));
        }
    }
    // Reached for any other kind of object, and for a table whose columns and declarations all
    // agree but whose statement differs elsewhere, such as in a constraint.
    return QStringLiteral("holds %1 declared otherwise than Quorvel declares it").arg(subject(found));
}

} // namespace

// Each token is a kind character and its text: ' for a string literal kept as written, n for a
// name or keyword (bare or quoted with ", ` or [], all ASCII-lowered so "T" and t agree), x for a
// blob, 0 for a number, p for any other single character. CREATE TABLE "T"(a INT) -- note gives
// ncreate, ntable, nt, p(, na, nint, p).
QStringList StoredSchema::tokens(const QString& sql)
{
    QStringList tokens;
    qsizetype at = 0;
    const qsizetype end = sql.size();
    while (at < end) {
        const QChar c = sql[at];
        if (c.isSpace()) {
            ++at;
        } else if (c == QLatin1Char('-') && at + 1 < end && sql[at + 1] == QLatin1Char('-')) {
            while (at < end && sql[at] != QLatin1Char('\n'))
                ++at;
        } else if (c == QLatin1Char('/') && at + 1 < end && sql[at + 1] == QLatin1Char('*')) {
            // An unclosed block comment swallows the rest of the statement.
            const qsizetype close = sql.indexOf(QLatin1String("*/"), at + 2);
            at = close < 0 ? end : close + 2;
        } else if (c == QLatin1Char('\'')) {
            tokens << QLatin1Char('\'') + quotedAt(sql, at, QLatin1Char('\''));
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`')) {
            tokens << QLatin1Char('n') + asciiLower(quotedAt(sql, at, c));
        } else if (c == QLatin1Char('[')) {
            tokens << QLatin1Char('n') + asciiLower(quotedAt(sql, at, QLatin1Char(']')));
        } else if ((c == QLatin1Char('x') || c == QLatin1Char('X')) && at + 1 < end &&
                   sql[at + 1] == QLatin1Char('\'')) {
            // Steps onto the quote so quotedAt opens there; X'AB' and x'ab' give the same token.
            ++at;
            tokens << QLatin1Char('x') + asciiLower(quotedAt(sql, at, QLatin1Char('\'')));
        } else if (c.isDigit() || (c == QLatin1Char('.') && at + 1 < end && sql[at + 1].isDigit())) {
            // A number runs over digits, dots, name characters and a sign right after e or E, so
            // 1.5e-3 is one token; the sign test never reads before the start, whose character is
            // a digit or a dot.
            const qsizetype start = at;
            while (at < end && (isNameCharacter(sql[at]) || sql[at] == QLatin1Char('.') ||
                                ((sql[at] == QLatin1Char('+') || sql[at] == QLatin1Char('-')) &&
                                 (sql[at - 1] == QLatin1Char('e') || sql[at - 1] == QLatin1Char('E')))))
                ++at;
            tokens << QLatin1Char('0') + asciiLower(QStringView(sql).mid(start, at - start));
        } else if (isNameCharacter(c)) {
            const qsizetype start = at;
            while (at < end && isNameCharacter(sql[at]))
                ++at;
            tokens << QLatin1Char('n') + asciiLower(QStringView(sql).mid(start, at - start));
        } else {
            // Operators of several characters, such as <=, become one token per character.
            tokens << QStringLiteral("p") + c;
            ++at;
        }
    }
    return tokens;
}

StoredSchema StoredSchema::of(SQLiteDatabase& database)
{
    StoredSchema schema;
    {
        // Ordered by rowid so that the walk in differenceOf, and the first difference it reports,
        // does not vary between reads.
        SQLiteResultSet rows = database.executeQuery(
            QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid;"));
        while (rows.next()) {
            // A NULL statement, as for an index SQLite makes for a constraint, becomes empty text
            // with no tokens.
            QString statement = rows.textForColumn(3).value_or(QString());
            QStringList statementTokens = tokens(statement);
            schema.m_objects.push_back({rows.textForColumn(0).value_or(QString()),
                                        rows.textForColumn(1).value_or(QString()),
                                        rows.textForColumn(2).value_or(QString()),
                                        std::move(statement),
                                        std::move(statementTokens),
                                        {},
                                        {}});
        }
    }
    for (Object& object : schema.m_objects) {
        if (object.type != QLatin1String("table"))
            continue;
        // Told by SQLite, which reads the declaration as it reads it everywhere else. A table it cannot tell
        // (of a virtual table module it does not have) is told apart by its statement alone.
        try {
            SQLiteResultSet columns = database.executeQuery(
                QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?);"),
                {object.name});
            while (columns.next()) {
                QString declaration = columns.textForColumn(1).value_or(QString());
                if (columns.int64ForColumn(4).value_or(0) > 0)
                    declaration += QStringLiteral(" PRIMARY KEY");
                if (columns.int64ForColumn(2).value_or(0) != 0)
                    declaration += QStringLiteral(" NOT NULL");
                if (const auto value = columns.textForColumn(3))
                    declaration += QStringLiteral(" DEFAULT ") + *value;
                object.columns << columns.textForColumn(0).value_or(QString());
                // Trimmed because a column declared without a type would otherwise start with a
                // space.
                object.declarations << declaration.trimmed();
            }
        } catch (const SQLiteError&) {
            // Emptied so that such a table is compared by its tokens alone, not by a half-read
            // column list.
            object.columns.clear();
            object.declarations.clear();
        }
    }
    return schema;
}

StoredSchema StoredSchema::madeBy(const QStringList& scripts)
{
    // The scripts run in a database of their own, whose schema is then read back exactly as a
    // found one is.
    SQLiteDatabase database;
    database.open();
    for (const QString& script : scripts)
        database.executeStatements(script);
    return of(database);
}

bool StoredSchema::isSQLiteStatistics(const Object& object)
{
    // As ANALYZE creates them, named as SQLite names them: sqlite_stat2 and sqlite_stat3 by builds of earlier
    // versions, sqlite_stat4 by builds with the richer statistics.
    static const std::map<QString, QString> statements = {
        {QStringLiteral("sqlite_stat1"), QStringLiteral("CREATE TABLE sqlite_stat1(tbl,idx,stat)")},
        {QStringLiteral("sqlite_stat2"), QStringLiteral("CREATE TABLE sqlite_stat2(tbl,idx,sampleno,sample)")},
        {QStringLiteral("sqlite_stat3"), QStringLiteral("CREATE TABLE sqlite_stat3(tbl,idx,neq,nlt,ndlt,sample)")},
        {QStringLiteral("sqlite_stat4"), QStringLiteral("CREATE TABLE sqlite_stat4(tbl,idx,neq,nlt,ndlt,sample)")},
    };
    // Recognised only when name, type, owning table and statement text all match exactly, so any
    // other table under one of these names is still compared.
    const auto found = statements.find(object.name);
    return found != statements.end() && object.type == QLatin1String("table") && object.table == object.name &&
           object.statement == found->second;
}

StoredSchema StoredSchema::withoutSQLiteStatistics() const
{
    StoredSchema schema;
    std::copy_if(m_objects.begin(), m_objects.end(), std::back_inserter(schema.m_objects),
                 [](const Object& object) { return !isSQLiteStatistics(object); });
    return schema;
}

std::optional<StoredSchema::Opening> StoredSchema::irregularOpening(const Object& object)
{
    // SQLite keeps "CREATE", the kind of object and its qualifiers in capitals, one space apart, followed by the
    // statement from the object's name on as it was written. An index SQLite makes for a constraint has no
    // statement: it is rebuilt with its table.
    if (object.statement.isEmpty())
        return std::nullopt;
    QString opening = QStringLiteral("CREATE ");
    // The second token is nunique for CREATE UNIQUE INDEX, whose stored form keeps UNIQUE between
    // CREATE and the type.
    if (object.tokens.value(1) == QLatin1String("nunique"))
        opening += QStringLiteral("UNIQUE ");
    opening += object.type.toUpper() + QLatin1Char(' ');
    if (object.statement.startsWith(opening))
        return std::nullopt;
    // Pairs the opening as found, cut to the expected length, with the expected one: for create
    // table t(x) that is create table against CREATE TABLE.
    return Opening{object.statement.left(opening.size()).trimmed(), opening.trimmed()};
}

const StoredSchema::Object* StoredSchema::find(const QString& name) const
{
    // The first object whose name matches ignoring ASCII case; names differing in any other way
    // are distinct.
    const auto found = std::find_if(m_objects.begin(), m_objects.end(),
                                    [&](const Object& object) { return sameName(object.name, name); });
    return found == m_objects.end() ? nullptr : &*found;
}

std::optional<QString> StoredSchema::differenceOf(const StoredSchema& found) const
{
    // Found objects come first, so an extra or altered object is reported before a missing one.
    for (const Object& object : found.m_objects) {
        const Object* made = find(object.name);
        if (!made)
            return QStringLiteral("holds %1, which Quorvel does not make").arg(subject(object));
        if (auto difference = objectDifference(*made, object))
            return difference;
    }
    for (const Object& object : m_objects)
        if (!found.find(object.name))
            return QStringLiteral("lacks %1, which Quorvel makes in every portfolio database").arg(subject(object));
    return std::nullopt;
}

size_t StoredSchema::differenceCount(const StoredSchema& found) const
{
    // Judges as differenceOf does but over all objects: each extra or differing found object adds
    // one, and so does each reference object the found schema lacks.
    size_t count = 0;
    for (const Object& object : found.m_objects) {
        const Object* made = find(object.name);
        if (!made || objectDifference(*made, object))
            ++count;
    }
    for (const Object& object : m_objects)
        if (!found.find(object.name))
            ++count;
    return count;
}

} // namespace quorvel
