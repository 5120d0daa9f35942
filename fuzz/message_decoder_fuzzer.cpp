// Signaling messages as a phone (or anyone on the network) may send them.
// Decoding either fails with DecodeError or gives a message whose encoding
// decodes again to the same encoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "feedwire/messages.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string encoded;
  try {
    encoded = feedwire::OmviaMessage::decode(text).encode();
  } catch (const feedwire::DecodeError&) {
    return 0;
  }
  try {
    const feedwire::OmviaMessage again = feedwire::OmviaMessage::decode(encoded);
    FUZZ_CHECK(again.encode() == encoded);
  } catch (const feedwire::DecodeError&) {
    FUZZ_CHECK(!"an encoded message does not decode");
  }
  return 0;
}
