#pragma once

#include "EquityInfo.h"

#include <memory>

namespace quorvel {

// A view that shows one equity: the equity pane and its tabs. Assigning an equity (also the same one
// again) makes the view show it afresh; null shows none.
class CurrentEquityHaving {
public:
    virtual ~CurrentEquityHaving() = default;

    virtual std::shared_ptr<EquityInfo> currentEquity() const = 0;
    virtual void setCurrentEquity(std::shared_ptr<EquityInfo> equity) = 0;
};

} // namespace quorvel
