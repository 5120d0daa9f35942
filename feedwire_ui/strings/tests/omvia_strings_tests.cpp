// The QML-facing strings object: which table is in force, the change signal,
// and bindings that follow a live language change.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <memory>

#include "omvia_strings.h"

using omvia::ui::OmviaStrings;

namespace {

struct ChoiceCase {
  const char* stored;
  const char* system;
  const char* table;
};

TEST(OmviaStrings, StoredChoiceWinsOverTheSystemLocale) {
  const ChoiceCase cases[] = {
      {"", "de-DE", "de"},
      {"fr", "de-DE", "fr"},
      {"en", "ja-JP", "en"},
      {"", "zh-Hant-TW", "zh-Hant"},
      {"", "zh-TW", "zh-Hans"},
      {"zh-Hant", "en-US", "zh-Hant"},
      {"zh_HK", "en-US", "zh-Hant"},
      {"", "nb-NO", "nb"},
      {"", "no", "nb"},
      {"", "no-NO", "nb"},
      {"", "nn-NO", "en"},
      {"", "pt-AO", "pt-BR"},
      {"", "pt_PT.UTF-8", "pt-PT"},
      {"pt-PT", "pt-BR", "pt-PT"},
      {"", "iw_IL", "he"},
      {"", "C", "en"},
      {"", "sw-KE", "en"},
      {"", "", "en"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.system);
    OmviaStrings strings;
    strings.setSystemLocale(c.system);
    strings.setLanguage(c.stored);
    EXPECT_EQ(strings.catalogKey(), c.table);
  }
}

TEST(OmviaStrings, ChangeSignalFiresOncePerRealChange) {
  OmviaStrings strings;
  strings.setSystemLocale("en-US");
  QSignalSpy changed(&strings, &OmviaStrings::languageChanged);

  strings.setLanguage("ar");
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(strings.isRightToLeft());
  strings.setLanguage("ar");
  EXPECT_EQ(changed.count(), 1);
  strings.setLanguage("");  // back to the system's English
  EXPECT_EQ(changed.count(), 2);
  EXPECT_FALSE(strings.isRightToLeft());
  strings.setSystemLocale("he-IL");
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(strings.catalogKey(), "he");
  EXPECT_TRUE(strings.isRightToLeft());
}

TEST(OmviaStrings, LanguageMenuListsEveryLanguageByItsOwnName) {
  OmviaStrings strings;
  const QVariantList languages = strings.languages();
  ASSERT_EQ(languages.size(), 28);
  const auto entry = [&](int i) { return languages.at(i).toMap(); };
  EXPECT_EQ(entry(0).value("code"), "en");
  EXPECT_EQ(entry(0).value("name"), "English");
  EXPECT_EQ(entry(5).value("code"), "pt-BR");
  EXPECT_EQ(entry(5).value("name"), QString::fromUtf8("Português (Brasil)"));
  EXPECT_EQ(entry(12).value("name"), QString::fromUtf8("繁體中文"));
  EXPECT_EQ(entry(13).value("code"), "ar");
  EXPECT_EQ(entry(13).value("rightToLeft"), true);
  EXPECT_EQ(entry(27).value("name"), "Bahasa Melayu");
}

TEST(OmviaStrings, LeftToRightIsolateKeepsNumbersInOrder) {
  EXPECT_EQ(OmviaStrings::ltr("123 456"), QString::fromUtf8("\u2066123 456\u2069"));
  EXPECT_EQ(OmviaStrings::format("{name}: {count}", {{"name", "USB"}, {"count", 2}}), "USB: 2");
}

}  // namespace
