/*
 * Builds the receiver's announcement and the DNS-SD strings made from it. receiverAnnouncement()
 * cleans and shortens the name but stores the attribute values as given; txtEntry() cleans those
 * when an entry is formed. serviceInstanceName() only escapes, so it expects a name that is
 * already normalised.
 */
#include "service_announcement.h"

namespace feedwire {

namespace {

// Length of the UTF-8 sequence that starts with `lead`, or 0 when `lead`
// cannot start one.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could only start overlong forms, and bytes above F4 would pass U+10FFFF;
  // continuation bytes 80..BF fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool isControl(const std::string& text, std::size_t at, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (length == 1) return lead < 0x20 || lead == 0x7F;
  // C1 controls U+0080..U+009F are encoded as C2 80..C2 9F.
  return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

}  // namespace

std::string normalizeDnsSdText(const std::string& text, std::size_t maxBytes) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = sequenceLength(static_cast<unsigned char>(text[at]));
    // The length test comes first so that the loop does not read past the end when the text stops
    // inside a sequence.
    bool valid = length > 0 && at + length <= text.size();
    for (std::size_t i = 1; valid && i < length; ++i) {
      valid = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
    }
    if (!valid) {
      // Skips one byte only, so a good character after a broken start survives: E2 41 loses E2 and
      // keeps "A".
      ++at;
      continue;
    }
    if (!isControl(text, at, length)) {
      // Stops at the first character that does not fit: with 62 of 63 bytes used, a two-byte
      // character ends the text, and no shorter one after it is pulled forward.
      if (out.size() + length > maxBytes) break;
      out.append(text, at, length);
    }
    at += length;
  }
  return out;
}

std::string txtEntry(const std::string& key, const std::string& value) {
  const std::string cleanKey = normalizeDnsSdText(key, kMaxTxtEntryBytes - 1);
  // One byte is kept for "=": the key "id" leaves 255 - 1 - 2 = 252 bytes for the value.
  return cleanKey + '=' + normalizeDnsSdText(value, kMaxTxtEntryBytes - 1 - cleanKey.size());
}

std::string serviceInstanceName(const ServiceAnnouncement& announcement) {
  std::string name;
  for (char c : announcement.name) {
    // An unescaped dot would start a new DNS label; "Desk.1" becomes "Desk\.1._omvia._tcp.local".
    if (c == '.' || c == '\\') name += '\\';
    name += c;
  }
  return name + '.' + announcement.type + ".local";
}

ServiceAnnouncement receiverAnnouncement(const std::string& id, const std::string& name, bool requirePin,
                                         std::uint16_t port) {
  ServiceAnnouncement announcement;
  announcement.name = normalizeDnsSdText(name, kMaxServiceNameBytes);
  // A name of nothing but control characters still needs an instance name.
  if (announcement.name.empty()) announcement.name = "Omvia";
  announcement.port = port;
  announcement.txt = {
      {"id", id},
      {"v", "1"},
      {"product", "Omvia"},
      {"pin", requirePin ? "1" : "0"},
  };
  return announcement;
}

}  // namespace feedwire
