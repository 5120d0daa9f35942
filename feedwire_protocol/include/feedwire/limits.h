// How much of a phone's identity a receiver keeps. A hello may carry longer
// texts (a message may be up to 1 MiB); these bound what is remembered,
// shown and logged.
#pragma once

#include <cstddef>

namespace feedwire {

// A device id longer than this is never remembered: the phone is admitted by
// its PIN each time instead of being trusted. Real ids (a UUID, a hardware
// serial) are far shorter.
inline constexpr std::size_t kMaxDeviceIdChars = 128;

// A phone's display name is kept, shown and logged up to this many characters.
inline constexpr std::size_t kMaxNameChars = 64;

// The pairing PIN: exactly this many decimal digits.
inline constexpr std::size_t kPinDigits = 6;

}  // namespace feedwire
