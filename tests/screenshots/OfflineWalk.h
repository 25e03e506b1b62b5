#pragma once

namespace quorvel {
class AppDelegate;
}

namespace quorvel::test {

class Tour;

// The walk of a first start without the quote service: the delegate has launched with the service refusing
// every connection and no quote cache; the walk pictures the welcome page and the sample workspace it opens,
// an equity pane, every tab of a portfolio pane, the transaction editor selling a held equity and its equity
// search with its error. Its pictures' names start with "offline".
void walkOffline(Tour& tour, AppDelegate& delegate);

} // namespace quorvel::test
