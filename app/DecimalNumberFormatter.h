#pragma once

namespace quorvel {
class DecimalNumberFormatter; // placeholder until the formatter lands
}
