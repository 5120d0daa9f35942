/*
 * Checks the announcement data with no daemon or network involved: the attributes a receiver
 * publishes, the cleaning and cutting of text, and the escaping of the full instance name.
 * receiverAnnouncement builds a value, and later tests pass that value on to txtEntry and
 * serviceInstanceName.
 */
#include "service_announcement.h"

#include <gtest/gtest.h>

namespace feedwire {
namespace {

TEST(ReceiverAnnouncement, CarriesTheFourAttributesInOrder) {
  const ServiceAnnouncement a = receiverAnnouncement("3f2a-id", "Studio PC", true, 47801);
  EXPECT_EQ(a.name, "Studio PC");
  EXPECT_EQ(a.type, "_omvia._tcp");
  EXPECT_EQ(a.port, 47801);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"id", "3f2a-id"}, {"v", "1"}, {"product", "Omvia"}, {"pin", "1"}};
  EXPECT_EQ(a.txt, expected);
  // With no PIN asked the attribute stays, as "0", and is still the last one.
  EXPECT_EQ(receiverAnnouncement("x", "n", false, 47800).txt.back(), std::make_pair(std::string("pin"), std::string("0")));
}

TEST(NormalizeDnsSdText, DropsControlsAndCutsAtCharacterBoundaries) {
  struct Case {
    std::string in;
    std::size_t maxBytes;
    std::string expected;
  };
  // Limits count UTF-8 bytes, not characters: "été" takes five bytes, so a limit of 4 leaves the
  // three bytes of "ét".
  const Case cases[] = {
      {"Kitchen\tLaptop\n", 63, "KitchenLaptop"},
      {std::string("a\0b", 3), 63, "ab"},
      {"del\x7f!", 63, "del!"},
      {"c1\xc2\x85x", 63, "c1x"},                    // U+0085, a C1 control
      {"\xc3\xa9t\xc3\xa9", 63, "\xc3\xa9t\xc3\xa9"},  // été stays
      {"\xc3\xa9t\xc3\xa9", 4, "\xc3\xa9t"},          // no half character at the cut
      {"\xf0\x9f\x93\xb7" "cam", 3, ""},                 // a 4-byte emoji does not fit 3
      {"ok\xff\xfe!", 63, "ok!"},                     // bytes that are not UTF-8
      {"trunc\xe2\x82", 63, "trunc"},                 // a sequence cut off at the end
      {std::string(80, 'n'), 63, std::string(63, 'n')},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeDnsSdText(c.in, c.maxBytes), c.expected) << c.in;
}

TEST(ReceiverAnnouncement, NameAndAttributesFitTheirRecords) {
  // Both texts exceed their limits, and the sizes must equal those limits, so cutting too much
  // fails too. The "id=" prefix counts towards its entry's limit.
  const ServiceAnnouncement a = receiverAnnouncement(std::string(300, 'i'), std::string(100, 'N'), true, 1);
  EXPECT_EQ(a.name.size(), kMaxServiceNameBytes);
  EXPECT_EQ(txtEntry(a.txt[0].first, a.txt[0].second).size(), kMaxTxtEntryBytes);
  EXPECT_EQ(txtEntry("id", "abc"), "id=abc");
  // A name with nothing printable still names the service.
  EXPECT_EQ(receiverAnnouncement("i", "\n\t", true, 1).name, "Omvia");
}

TEST(ServiceInstanceName, KeepsDotsAndBackslashesInsideTheName) {
  struct Case {
    std::string name;
    std::string full;
  };
  // A bare dot separates DNS labels, so a dot inside the name gets a backslash, and a backslash
  // gets a second one.
  const Case cases[] = {
      {"Studio PC", "Studio PC._omvia._tcp.local"},
      {"v1.2 rig", "v1\\.2 rig._omvia._tcp.local"},
      {"a\\b", "a\\\\b._omvia._tcp.local"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serviceInstanceName(receiverAnnouncement("id", c.name, true, 1)), c.full);
  }
}

}  // namespace
}  // namespace feedwire
