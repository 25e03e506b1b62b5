#pragma once

namespace quorvel {
class AppDelegate;
}

namespace quorvel::test {

class Tour;

// Opens the sample workspace in a window of its own under the Thai locale, whose calendar counts Buddhist years, and
// pictures the portfolio pane's transactions with its range, a row's editor and its calendar page; each picker must
// show the year the table shows for the same day. Back in the walk's locale the window is closed. Its pictures'
// names start with "thai".
void walkThaiCalendar(Tour& tour, AppDelegate& delegate);

} // namespace quorvel::test
