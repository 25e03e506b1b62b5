#pragma once

namespace quorvel {

// Registers the equity pane (with its scenario tabs), the portfolio pane and the create-portfolio sheet as
// the detail panes of every workspace window. Called once at start-up, before the first window opens.
void installStandardPanes();

} // namespace quorvel
