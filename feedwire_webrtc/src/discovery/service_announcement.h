// What the receiver announces on the local network over DNS-SD: its name,
// service type, port and TXT attributes, in the form a responder accepts.
// Plain C++ so every platform's responder (and the Windows cross build) shares it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace feedwire {

inline constexpr const char* kServiceType = "_omvia._tcp";
// DNS labels and TXT record entries each hold at most 255 bytes; an instance
// name label at most 63.
inline constexpr std::size_t kMaxServiceNameBytes = 63;
inline constexpr std::size_t kMaxTxtEntryBytes = 255;

struct ServiceAnnouncement {
  std::string name;  // UTF-8 instance name
  std::string type = kServiceType;
  std::uint16_t port = 0;
  std::vector<std::pair<std::string, std::string>> txt;  // in announcement order

  bool operator==(const ServiceAnnouncement&) const = default;
};

// The receiver's announcement: attributes "id", "v" ("1"), "product"
// ("Omvia") and "pin" ("1" or "0"), name and attributes normalised.
ServiceAnnouncement receiverAnnouncement(const std::string& id, const std::string& name, bool requirePin,
                                         std::uint16_t port);

// Control characters removed, invalid UTF-8 dropped, cut at a character
// boundary to `maxBytes`.
std::string normalizeDnsSdText(const std::string& text, std::size_t maxBytes);

// The service's full DNS name, "<name>.<type>.local", with dots and
// backslashes in the name escaped so they stay part of the name.
std::string serviceInstanceName(const ServiceAnnouncement& announcement);

// "key=value" cut so the entry fits a TXT record entry.
std::string txtEntry(const std::string& key, const std::string& value);

}  // namespace feedwire
