#pragma once

namespace quorvel {
class AppDelegate;
}

namespace quorvel::test {

class Tour;

// Opens the sample workspace in a window of its own under Arabic (Saudi Arabia) and then Persian (Iran), whose
// figures run right to left in their own digits, and pictures its source list and its first portfolio's pane with
// the value chart and the holdings table. Each figure must stand apart from its neighbours: the portfolio row's
// value from its gain, the header's gain right after its value, each holdings cell from the cell before it; the
// money axis keeps the locale's digits with the scale's word next to its number. Back in the walk's locale the
// window is closed. Its pictures' names start with the locale ("ar_SA-", "fa_IR-").
void walkRightToLeftLocales(Tour& tour, AppDelegate& delegate);

} // namespace quorvel::test
