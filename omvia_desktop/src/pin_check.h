// Compares a presented PIN with the stored one in time that does not depend on
// where the first difference is: lengths first, then every character.
#pragma once

#include <string_view>

#include "feedwire/pairing.h"

namespace omvia::app {

inline bool pinMatches(std::string_view presented, std::string_view stored) {
  // A stored PIN that is not six digits (a damaged store) admits nobody by PIN.
  if (!feedwire::isValidPin(stored) || presented.size() != stored.size()) return false;
  unsigned difference = 0;
  for (size_t i = 0; i < stored.size(); ++i) {
    difference |= static_cast<unsigned char>(presented[i]) ^ static_cast<unsigned char>(stored[i]);
  }
  return difference == 0;
}

}  // namespace omvia::app
