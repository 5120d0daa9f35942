// The language tables as compiled into the program: key sets, order,
// placeholders and the texts that must keep their exact form.
#include <gtest/gtest.h>

#include <QFile>
#include <nlohmann/json.hpp>

#include "omvia_catalog.h"
#include "omvia_texts.h"

namespace {

using Table = nlohmann::ordered_json;

// The table exactly as stored, keys in file order.
Table readTable(const QString& key) {
  QFile file(omvia::ui::catalogResourcePath(key));
  if (!file.open(QIODevice::ReadOnly)) return Table();
  return Table::parse(file.readAll().toStdString(), nullptr, false);
}

TEST(CatalogTables, EnglishHoldsEveryDesktopKeyWithItsExactText) {
  const Table english = readTable("en");
  ASSERT_TRUE(english.is_object());
  EXPECT_EQ(english.size(), 182u);
  EXPECT_EQ(english.begin().key(), "camera");
  EXPECT_EQ((--english.end()).key(), "about");

  // Texts whose punctuation, quotes and placeholders others rely on.
  const std::pair<const char*, const char*> exact[] = {
      {"connectedTo", "Connected to {name}"},
      {"usbReady", "USB ready: {count} Android device(s)"},
      {"vcamIdle", "Ready \u2013 pick \"Omvia Camera\" in your app"},
      {"vcamWaiting", "Waiting for connection\u2026"},
      {"wifi", "Wi\u2011Fi"},
      {"hotspotHint", "Phone not found on guest or office Wi\u2011Fi? Turn on the phone\u2019s hotspot and connect "
                      "this computer to it."},
      {"micOutputHint", "Pick \"CABLE Input\" to use the phone as a system microphone."},
      {"fitFit", "Fit"},
      {"filter_none", "None"},
  };
  for (const auto& [key, text] : exact) {
    SCOPED_TRACE(key);
    EXPECT_EQ(english.value(key, ""), text);
    EXPECT_EQ(omvia::ui::OmviaTexts().t(key).toStdString(), text);
  }
  for (const auto& [key, value] : english.items()) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(value.is_string());
    EXPECT_EQ(omvia::ui::catalogKeys().count(QString::fromStdString(key)), 1);
  }
  EXPECT_EQ(omvia::ui::catalogKeys().size(), 182);
}

}  // namespace
