/*
 * Checks that a PIN is split after its third digit and that left-to-right marks enclose address
 * and port, even beside an Arabic label.
 */
#include <gtest/gtest.h>

#include "waiting_card_texts.h"

TEST(WaitingCardTexts, PinAndAddressLines) {
  EXPECT_EQ(omvia_ui::formatPin("123456"), "123 456");
  EXPECT_EQ(omvia_ui::formatPin("0042"), "004 2");
  EXPECT_EQ(omvia_ui::addressLine("192.168.1.20", 47800, QString::fromUtf8("Wi‑Fi")),
            QString::fromUtf8("\u200e192.168.1.20:47800\u200e  ·  Wi‑Fi"));
  EXPECT_EQ(omvia_ui::addressLine("fe80::1", 47801, QString::fromUtf8("يو إس بي")),
            QString::fromUtf8("\u200efe80::1:47801\u200e  ·  يو إس بي"));
}
