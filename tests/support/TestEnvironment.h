#pragma once

namespace quorvel::test {

// Every test program runs in this zone with the en_US locale (set by the shared test main), so that
// day boundaries and texts are the same on every machine.
inline constexpr const char* kTimeZone = "America/New_York";

} // namespace quorvel::test
