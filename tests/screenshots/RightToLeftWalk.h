#pragma once

namespace quorvel {
class AppDelegate;
}

namespace quorvel::test {

class Tour;

// Opens the sample workspace in a window of its own under Arabic (Saudi Arabia) and then Persian (Iran), whose
// figures run right to left in their own digits, and pictures its source list and its first portfolio's pane with
// the value chart and the holdings table, then its first watchlist equity's pane. Each figure must stand apart from
// its neighbours: the portfolio row's value from its gain, each holdings cell from the cell before it; the header's
// summary and the equity's summary read as their English words do, from the figure they follow (the value, the
// price): gain or change, "as of", the date and the market's relative times, each figure beside the piece before
// it. The money axis keeps the locale's digits with the scale's word next to its number. Back in the walk's locale
// the window is closed. Its pictures' names start with the locale ("ar_SA-", "fa_IR-").
void walkRightToLeftLocales(Tour& tour, AppDelegate& delegate);

} // namespace quorvel::test
