#include <gtest/gtest.h>

#include "waiting_card_texts.h"

TEST(WaitingCardTexts, PinAndAddressLines) {
  EXPECT_EQ(omvia_ui::formatPin("123456"), "123 456");
  EXPECT_EQ(omvia_ui::formatPin("0042"), "004 2");
  EXPECT_EQ(omvia_ui::addressLine("192.168.1.20", 47800, "wifi"), QString::fromUtf8("192.168.1.20:47800  ·  Wi‑Fi"));
  EXPECT_EQ(omvia_ui::addressLine("127.0.0.1", 47801, "usb"), QString::fromUtf8("127.0.0.1:47801  ·  USB"));
  EXPECT_EQ(omvia_ui::addressLine("172.20.10.2", 47800, "hotspot"), QString::fromUtf8("172.20.10.2:47800  ·  Hotspot"));
  EXPECT_EQ(omvia_ui::text("noSuchKey"), "noSuchKey");
}
