#pragma once

#include "Date.h"

#include <QString>

namespace quorvel {

// The standard text of an instant in record descriptions: UTC, "2024-03-01 14:30:00 +0000", whole seconds.
QString instantText(Date date);

} // namespace quorvel
