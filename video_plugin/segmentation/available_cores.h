// How many processor cores this process may really run on (its affinity mask,
// not the machine's total), at least 1.
#pragma once

namespace omvia {

int AvailableCores();

}  // namespace omvia
