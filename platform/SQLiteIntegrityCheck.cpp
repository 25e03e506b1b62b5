#include "SQLiteIntegrityCheck.h"

#include "SQLiteDatabase.h"
#include "SQLiteResultSet.h"

#include <exception>
#include <optional>
#include <utility>

namespace quorvel {

// Written by the check before it leaves the group, read by the caller once the group is empty.
struct SQLiteIntegrityCheck::Outcome {
    QString finding;
    std::exception_ptr failure;
};

SQLiteIntegrityCheck::SQLiteIntegrityCheck(QString path) : m_outcome(std::make_shared<Outcome>())
{
    DispatchQueue::globalQueue(DispatchQueue::QualityOfService::userInitiated)
        ->async(m_group, [outcome = m_outcome, path = std::move(path)] {
            try {
                SQLiteDatabase database(path);
                database.open();
                // Exclusive locking keeps the log's index in memory; nothing in the schema may call a function
                // with side effects, and nothing is written.
                database.executeStatements(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE;\n"
                                                          "PRAGMA trusted_schema = OFF;\n"
                                                          "PRAGMA query_only = ON;"));
                std::optional<QString> finding;
                {
                    SQLiteResultSet result = database.executeQuery(QStringLiteral("PRAGMA integrity_check(1);"));
                    finding = result.next() ? result.textForColumn(0) : std::nullopt;
                }
                database.close();
                outcome->finding = finding.value_or(QStringLiteral("no answer to its integrity check"));
            } catch (...) {
                outcome->failure = std::current_exception();
            }
        });
}

SQLiteIntegrityCheck::~SQLiteIntegrityCheck()
{
    m_group.wait();
}

bool SQLiteIntegrityCheck::isFinished()
{
    return m_group.wait(std::chrono::milliseconds(0));
}

QString SQLiteIntegrityCheck::finding()
{
    m_group.wait();
    if (m_outcome->failure)
        std::rethrow_exception(m_outcome->failure);
    return m_outcome->finding;
}

} // namespace quorvel
