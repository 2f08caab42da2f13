// The broadcast the suite ships: two multiplexes of four television services each, on the
// frequencies and at the bit rates of the simulated transmitter's shipped multiplexes,
// with the services' names, providers and a day's guide.
#pragma once

#include <vector>

#include "mkbroadcast/multiplex.h"

namespace zun::mkbroadcast {

std::vector<MultiplexPlan> ShippedPlans();

}  // namespace zun::mkbroadcast
