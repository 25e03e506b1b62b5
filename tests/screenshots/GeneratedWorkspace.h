#pragma once

#include <QString>

namespace quorvel::test {

class FakeMarket;

// Lists the tour's equities with the market (the sample's and a few made-up ones, with splits and
// dividends) and writes a workspace package at the path: a watchlist of them and two portfolios, one in US
// and one in Canadian dollars, whose transactions span seven years and every kind of record, at the
// market's prices of their days. Throws what the document code throws.
void makeGeneratedWorkspace(const QString& packagePath, FakeMarket& market, const QString& bundleVersion);

} // namespace quorvel::test
