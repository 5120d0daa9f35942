// The pairing code a phone scans, and the six-digit PIN.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace feedwire {

struct PairingInfo {
  std::string host;  // preferred IPv4 address of the receiver
  int port = 0;
  std::string pin;
  std::string name;
  std::string id;
  std::vector<std::string> alt;  // further addresses, in order of preference

  // "omvia://host:port?pin=..&name=..&id=..[&alt=a%2Cb]": the query in form
  // encoding (a space as "+"), a parameter with an empty value as its bare key.
  std::string toUri() const;

  bool operator==(const PairingInfo&) const = default;
};

// Returns a uniformly distributed integer in [0, bound). Production callers
// pass a cryptographically secure generator.
using UniformRandom = std::function<std::uint32_t(std::uint32_t bound)>;

// Six independent digits 0..9 from `random`, leading zeros kept.
std::string generatePin(const UniformRandom& random);

// True for exactly six ASCII digits, the only form a PIN takes.
bool isValidPin(std::string_view pin);

}  // namespace feedwire
