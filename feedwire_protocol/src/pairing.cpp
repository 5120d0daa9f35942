#include "feedwire/pairing.h"

#include "feedwire/limits.h"

#include <algorithm>

namespace feedwire {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

void appendPercent(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// Form encoding of one query key or value (UTF-8 bytes in, ASCII out).
std::string formEncode(const std::string& text) {
  std::string out;
  // Bytes are read as unsigned; a negative char from a UTF-8 sequence would make c >> 4 index
  // outside kHex.
  for (unsigned char c : text) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      appendPercent(out, c);
    }
  }
  return out;
}

// A host as a URI registered name: lower case, anything outside the
// unreserved and sub-delimiter characters percent-encoded.
std::string hostEncode(const std::string& host) {
  static constexpr std::string_view kSubDelims = "!$&'()*+,;=";
  std::string out;
  for (unsigned char c : host) {
    if (isUnreserved(c) || kSubDelims.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else {
      appendPercent(out, c);
    }
  }
  return out;
}

void appendParameter(std::string& query, const std::string& key, const std::string& value) {
  if (!query.empty()) query += '&';
  query += formEncode(key);
  // An empty value leaves the bare key without '=', so an empty pin gives "?pin&name=...".
  if (!value.empty()) query += '=' + formEncode(value);
}

}  // namespace

std::string PairingInfo::toUri() const {
  std::string query;
  appendParameter(query, "pin", pin);
  appendParameter(query, "name", name);
  appendParameter(query, "id", id);
  if (!alt.empty()) {
    std::string joined;
    // Joined before encoding, so the separating comma reaches the URI as %2C.
    for (const std::string& address : alt) joined += (joined.empty() ? "" : ",") + address;
    appendParameter(query, "alt", joined);
  }
  return "omvia://" + hostEncode(host) + ":" + std::to_string(port) + "?" + query;
}

std::string generatePin(const UniformRandom& random) {
  std::string pin;
  // The second % 10 keeps the character a digit even if the source ignores its bound: 13 gives
  // '3'.
  for (std::size_t i = 0; i < kPinDigits; ++i) pin += static_cast<char>('0' + random(10) % 10);
  return pin;
}

bool isValidPin(std::string_view pin) {
  return pin.size() == kPinDigits && std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace feedwire
