#include "Date.h"

#include <chrono>

namespace quorvel {

Date Date::now()
{
    using namespace std::chrono;
    return Date(duration<double>(system_clock::now().time_since_epoch()).count());
}

} // namespace quorvel
