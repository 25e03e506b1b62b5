#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

namespace quorvel {

class SQLiteDatabase;

// The schema objects of an SQLite database (its tables, indexes, views and triggers, as sqlite_master lists
// them), compared as SQL: two objects are the same when their statements are the same statement token by token,
// whatever their layout and comments, the letter case of keywords and names, and the quoting of names. SQLite
// keeps each statement as it was written from the object's name on, after an opening of its own spelling
// ("CREATE TABLE "), changed only where ALTER TABLE changed it, so a schema made by running the same scripts is
// the same schema, however the file was written.
class StoredSchema {
public:
    struct Object {
        QString type;      // "table", "index", "view" or "trigger"
        QString name;      // as written
        QString table;     // the table an index or trigger belongs to (a table's or view's own name)
        QString statement; // as the file keeps it
        QStringList tokens;
        // The names of a table's columns, in order, and how each is declared as SQLite reads it ("INTEGER PRIMARY
        // KEY", "DATE NOT NULL", "INTEGER NOT NULL DEFAULT 0"); empty for other objects.
        QStringList columns;
        QStringList declarations;
    };

    // The schema of the database, read without running anything it holds.
    static StoredSchema of(SQLiteDatabase& database);
    // The schema that running the scripts, in order, makes in a new database.
    static StoredSchema madeBy(const QStringList& scripts);

    const std::vector<Object>& objects() const noexcept { return m_objects; }
    // The object of that name (in any letter case, as SQLite finds it); null when there is none.
    const Object* find(const QString& name) const;

    // Whether the object is one of the statistics tables SQLite's ANALYZE (and PRAGMA optimize) makes, named and
    // declared exactly as SQLite makes it. Such a table holds numbers for SQLite's query planner and runs nothing.
    static bool isSQLiteStatistics(const Object& object);
    // This schema without SQLite's statistics tables.
    StoredSchema withoutSQLiteStatistics() const;

    // How the object's statement begins, where it does not begin as SQLite begins every statement it keeps
    // ("CREATE TABLE ", "CREATE UNIQUE INDEX "…, whatever the letter case and layout it was written in); nothing
    // where it does. Only a file edited behind SQLite's back holds such a statement, and SQLite's VACUUM rebuilds
    // only objects whose statements begin so: it drops the others, with their rows, without an error.
    struct Opening {
        QString found;    // "create table"
        QString expected; // "CREATE TABLE"
    };
    static std::optional<Opening> irregularOpening(const Object& object);

    // The first way `found` is not this schema, in words that follow "holds" or "lacks", such as "holds the
    // trigger “wipe” of the table “transactions”, which Quorvel does not make"; nothing when it is this schema.
    // Objects `found` holds come first, in its order, then those it lacks, in this schema's.
    std::optional<QString> differenceOf(const StoredSchema& found) const;
    // How many objects of `found` differ from this schema's, or are missing from either.
    size_t differenceCount(const StoredSchema& found) const;

    // The statement as tokens: whitespace and comments dropped, keywords and names unquoted and in lower case
    // (ASCII letters only, as SQLite folds them), strings, numbers and other symbols as written.
    static QStringList tokens(const QString& sql);

private:
    std::vector<Object> m_objects;
};

} // namespace quorvel
