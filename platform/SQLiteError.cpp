#include "SQLiteError.h"

#include <utility>

namespace quorvel {

SQLiteError::SQLiteError(int code, QString message)
    : m_code(code), m_message(std::move(message)), m_what(m_message.toStdString())
{
}

} // namespace quorvel
