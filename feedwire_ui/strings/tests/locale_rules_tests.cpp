// How stored codes and system locales pick a language table.
#include <gtest/gtest.h>

#include <QLocale>

#include "omvia_languages.h"
#include "omvia_locale.h"
#include "omvia_strings.h"
#include "omvia_texts.h"

using omvia::ui::OmviaLocale;
using omvia::ui::OmviaTexts;

namespace omvia::ui {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of OmviaLocale. Failure messages and SCOPED_TRACE then show a locale as text, such as (zh, Hant,
// TW), with empty parts left blank.
void PrintTo(const OmviaLocale& l, std::ostream* os) {
  *os << '(' << l.languageCode.toStdString() << ", " << l.scriptCode.toStdString() << ", "
      << l.countryCode.toStdString() << ')';
}
}  // namespace omvia::ui

namespace {

// One stored code with the two results expected from it: the locale parsed from it, where nullopt
// means no choice was stored, and the table key reached through fromCode.
struct CodeCase {
  const char* code;
  std::optional<OmviaLocale> locale;
  const char* table;  // catalog key of fromCode(code)
};

// A stored code keeps only what separates two tables of one language: the script for Chinese and
// the region for Portuguese. So en_US becomes plain en and sr-Latn-RS plain sr, while pt-AO keeps
// AO although it reads pt-BR.
TEST(LocaleRules, StoredCodesBecomeLocalesAndTables) {
  // For Chinese the region stands in for a missing script: CN and SG give Hans, while HK, TW and
  // MO give Hant. A script in the code wins over the region, so zh-Hans-HK stays Hans. The codes
  // no, iw, in and mo are rewritten to nb, he, id and ro. Separator and letter case do not matter:
  // zh_hant_hk equals zh-Hant-HK.
  const CodeCase cases[] = {
      {"", std::nullopt, "en"},
      {"de", OmviaLocale{"de", {}, {}}, "de"},
      {"en_US", OmviaLocale{"en", {}, {}}, "en"},
      {"fr-CA", OmviaLocale{"fr", {}, {}}, "fr"},
      {"zh", OmviaLocale{"zh", {}, {}}, "zh-Hans"},
      {"zh-Hans", OmviaLocale{"zh", "Hans", {}}, "zh-Hans"},
      {"zh-CN", OmviaLocale{"zh", "Hans", {}}, "zh-Hans"},
      {"zh_SG", OmviaLocale{"zh", "Hans", {}}, "zh-Hans"},
      {"zh-Hant", OmviaLocale{"zh", "Hant", {}}, "zh-Hant"},
      {"zh_HK", OmviaLocale{"zh", "Hant", {}}, "zh-Hant"},
      {"zh-TW", OmviaLocale{"zh", "Hant", {}}, "zh-Hant"},
      {"zh-MO", OmviaLocale{"zh", "Hant", {}}, "zh-Hant"},
      {"zh-Hant-TW", OmviaLocale{"zh", "Hant", {}}, "zh-Hant"},
      {"zh_hant_hk", OmviaLocale{"zh", "Hant", {}}, "zh-Hant"},
      {"zh-Hans-HK", OmviaLocale{"zh", "Hans", {}}, "zh-Hans"},
      {"pt", OmviaLocale{"pt", {}, {}}, "pt-BR"},
      {"pt-BR", OmviaLocale{"pt", {}, "BR"}, "pt-BR"},
      {"pt_PT", OmviaLocale{"pt", {}, "PT"}, "pt-PT"},
      {"pt-pt", OmviaLocale{"pt", {}, "PT"}, "pt-PT"},
      {"pt-AO", OmviaLocale{"pt", {}, "AO"}, "pt-BR"},
      {"no", OmviaLocale{"nb", {}, {}}, "nb"},
      {"no_NO", OmviaLocale{"nb", {}, {}}, "nb"},
      {"nb-NO", OmviaLocale{"nb", {}, {}}, "nb"},
      {"nb", OmviaLocale{"nb", {}, {}}, "nb"},
      {"nn", OmviaLocale{"nn", {}, {}}, "nn"},
      {"iw", OmviaLocale{"he", {}, {}}, "he"},
      {"iw_IL", OmviaLocale{"he", {}, {}}, "he"},
      {"in", OmviaLocale{"id", {}, {}}, "id"},
      {"in-ID", OmviaLocale{"id", {}, {}}, "id"},
      {"mo", OmviaLocale{"ro", {}, {}}, "ro"},
      {"sr-Latn-RS", OmviaLocale{"sr", {}, {}}, "sr"},
      // Hand-edited preferences: odd codes pick no table and read English.
      {"pt-", OmviaLocale{"pt", {}, {}}, "pt-BR"},
      {"-", OmviaLocale{"", {}, {}}, ""},
      {"../en", OmviaLocale{"../en", {}, {}}, "../en"},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(omvia::ui::localeFromCode(c.code), c.locale);
    // The key is reported even when the language menu does not have it, as with nn, ro and sr. The
    // next check makes sure such a key still yields a text.
    EXPECT_EQ(OmviaTexts::fromCode(c.code).catalogKey(), c.table);
    EXPECT_FALSE(OmviaTexts::fromCode(c.code).t("camera").isEmpty());
  }
  EXPECT_EQ(OmviaTexts::fromCode("../en").t("camera"), "Camera");
}

// A locale as the system might report it, or nullopt when there is none, with the supported table
// it has to end in.
struct ResolveCase {
  std::optional<OmviaLocale> requested;
  const char* table;
};

// Where fromCode keeps an unsupported key, resolved() falls back to English: nn is the key of the
// stored code nn, but a requested nn with region NO gives en.
TEST(LocaleRules, RequestedLocalesResolveToSupportedTables) {
  // The region decides only between the Portuguese tables: PT gives pt-PT, while BR, AO or no
  // region gives pt-BR. Elsewhere an extra region or script changes nothing, so de with AT or DD
  // still reads de.
  const ResolveCase cases[] = {
      {std::nullopt, "en"},
      {OmviaLocale{"en", "Latn", "US"}, "en"},
      {OmviaLocale{"de", {}, "AT"}, "de"},
      {OmviaLocale{"de", {}, "DD"}, "de"},
      {OmviaLocale{"pt", {}, {}}, "pt-BR"},
      {OmviaLocale{"pt", {}, "AO"}, "pt-BR"},
      {OmviaLocale{"pt", {}, "PT"}, "pt-PT"},
      {OmviaLocale{"pt", "Latn", "PT"}, "pt-PT"},
      {OmviaLocale{"pt", {}, "BR"}, "pt-BR"},
      // A Chinese locale without a script takes the first Chinese table.
      {OmviaLocale{"zh", {}, "TW"}, "zh-Hans"},
      {OmviaLocale{"zh", "Hant", "TW"}, "zh-Hant"},
      {OmviaLocale{"zh", "Hant", {}}, "zh-Hant"},
      {OmviaLocale{"zh", "Hans", "CN"}, "zh-Hans"},
      {OmviaLocale{"nb", {}, "NO"}, "nb"},
      {OmviaLocale{"no", {}, {}}, "nb"},
      {OmviaLocale{"no", {}, "NO"}, "nb"},
      {OmviaLocale{"nn", {}, "NO"}, "en"},
      {OmviaLocale{"iw", {}, "IL"}, "he"},
      {OmviaLocale{"in", {}, {}}, "id"},
      {OmviaLocale{"sw", {}, "KE"}, "en"},
      {OmviaLocale{"ar", {}, "EG"}, "ar"},
  };
  for (const ResolveCase& c : cases) {
    // The requested locale names the failing row, because several rows expect the same table.
    SCOPED_TRACE(testing::PrintToString(c.requested));
    EXPECT_EQ(OmviaTexts::resolved(c.requested).catalogKey(), c.table);
  }
}

// The mapping alone, without a check for support: xx-YY comes back as it is. A language field that
// wrongly carries a region is still recognised for no-NO and iw-IL, and a Chinese script outranks
// the region, so zh with Hant and CN gives zh-Hant.
TEST(LocaleRules, CatalogKeyOfUnusualLanguageCodes) {
  const std::pair<OmviaLocale, const char*> cases[] = {
      {{"no-NO", {}, {}}, "nb"},  {{"iw-IL", {}, {}}, "he"},      {{"xx-YY", {}, {}}, "xx-YY"},
      {{"no", {}, {}}, "nb"},     {{"iw", {}, {}}, "he"},         {{"zh", "Hant", "CN"}, "zh-Hant"},
      {{"zh", {}, "TW"}, "zh-Hans"}, {{"pt", {}, "PT"}, "pt-PT"}, {{"pt", {}, "MZ"}, "pt-BR"},
  };
  for (const auto& [locale, table] : cases) {
    SCOPED_TRACE(testing::PrintToString(locale));
    EXPECT_EQ(omvia::ui::catalogKey(locale), table);
  }
}

// Unlike a stored code, a system tag keeps its region, so EN-us becomes en with US. The encoding
// after the dot and the modifier after the @ are dropped, which leaves sr_RS@latin without a
// script. The region DD is rewritten to DE, and an empty tag gives a locale with all parts empty.
TEST(LocaleRules, SystemLocaleTagsSplitIntoSubtags) {
  const std::pair<const char*, OmviaLocale> cases[] = {
      {"zh-Hant-TW", {"zh", "Hant", "TW"}}, {"pt_PT.UTF-8", {"pt", {}, "PT"}},
      {"sr_RS@latin", {"sr", {}, "RS"}},    {"de_DD", {"de", {}, "DE"}},
      {"iw_IL.UTF-8", {"he", {}, "IL"}},    {"es-419", {"es", {}, "419"}},
      {"EN-us", {"en", {}, "US"}},          {"zh-hans", {"zh", "Hans", {}}},
      {"C", {"c", {}, {}}},                 {"", {}},
  };
  for (const auto& [tag, locale] : cases) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(omvia::ui::localeFromTag(tag), locale);
  }
}

// Qt knows the script a region implies; the tag keeps it, so Taiwan reads
// Traditional Chinese in the window as it does in the tray.
TEST(LocaleRules, QtLocalesKeepTheirScript) {
  const std::pair<const char*, const char*> cases[] = {
      {"zh_TW", "zh-Hant-TW"}, {"zh_HK", "zh-Hant-HK"}, {"zh_CN", "zh-Hans-CN"},
      {"pt_PT", "pt-Latn-PT"}, {"nb_NO", "nb-Latn-NO"},
  };
  for (const auto& [name, tag] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(omvia::ui::tagOfLocale(QLocale(name)), tag);
  }
  // The whole path for Taiwan: zh_TW becomes the tag zh-Hant-TW, then the locale zh, Hant, TW,
  // then zh-Hant. Without the script in the tag the result would be zh-Hans.
  EXPECT_EQ(OmviaTexts::resolved(omvia::ui::localeFromTag(omvia::ui::tagOfLocale(QLocale("zh_TW")))).catalogKey(),
            "zh-Hant");
}

TEST(LocaleRules, SupportedLanguagesAreTheMenuInOrder) {
  QStringList keys;
  for (const auto& language : omvia::ui::omviaLanguages()) keys << language.key;
  // One joined string checks both the set and the order. The menu test of OmviaStrings reads
  // entries by position, so adding or moving a language affects both tests.
  EXPECT_EQ(keys.join(' '),
            "en tr de fr es pt-BR pt-PT it nl ja ko zh-Hans zh-Hant ar sv nb da fi pl he id th vi hi ru uk cs ms");
  for (const auto& language : omvia::ui::omviaLanguages()) {
    SCOPED_TRACE(language.key.toStdString());
    // Each language's own locale leads back to its table, from a stored code and from the system.
    EXPECT_EQ(OmviaTexts::fromCode(language.key).catalogKey(), language.key);
    EXPECT_EQ(OmviaTexts::resolved(language.locale).catalogKey(), language.key);
    EXPECT_EQ(language.rightToLeft, language.key == "ar" || language.key == "he");
  }
}

// The test runs with LC_ALL=pt_PT.UTF-8 (see CMakeLists.txt).
TEST(LocaleRules, StoredLanguageWinsOverTheOperatingSystemLocale) {
  // The expectations below hold only under this locale, so the test stops here when the
  // environment did not set it.
  ASSERT_EQ(QLocale::system().name(), "pt_PT");
  // A missing value and an empty string both mean that nothing was chosen, so the system locale
  // decides. fromCode with an empty code does not look at the system and gives en.
  EXPECT_EQ(OmviaTexts::forStoredLanguage(std::nullopt).catalogKey(), "pt-PT");
  EXPECT_EQ(OmviaTexts::forStoredLanguage(QString()).catalogKey(), "pt-PT");
  EXPECT_EQ(OmviaTexts::forStoredLanguage("de").catalogKey(), "de");
  EXPECT_EQ(OmviaTexts::forStoredLanguage("zh_HK").catalogKey(), "zh-Hant");
  // No setter is called, so this checks the state straight after construction.
  omvia::ui::OmviaStrings followsTheSystem;
  EXPECT_EQ(followsTheSystem.catalogKey(), "pt-PT");
}

TEST(TextLookup, PlaceholdersAndFallbacks) {
  const OmviaTexts english;
  // Numbers are accepted as arguments and inserted as text.
  EXPECT_EQ(english.t("usbReady", {{"count", 2}}), "USB ready: 2 Android device(s)");
  EXPECT_EQ(english.t("connectedTo", {{"name", "Pixel 8"}}), "Connected to Pixel 8");
  // A placeholder without an argument stays; an argument without a placeholder is ignored.
  EXPECT_EQ(english.t("connectedTo"), "Connected to {name}");
  EXPECT_EQ(english.t("connectedTo", {{"count", 3}}), "Connected to {name}");
  // A value that looks like a placeholder is inserted as it is.
  EXPECT_EQ(english.t("connectedTo", {{"name", "{count}"}, {"count", 1}}), "Connected to {count}");
  // A key no table holds comes back unchanged.
  EXPECT_EQ(english.t("noSuchKey"), "noSuchKey");
  // A language without a table reads English key by key.
  const OmviaTexts swahili = OmviaTexts::fromCode("sw");
  // The key stays sw although the texts come from English, so catalogKey() does not tell which
  // table a text was read from. The lookup ends with the key itself when English lacks it too.
  EXPECT_EQ(swahili.catalogKey(), "sw");
  EXPECT_EQ(swahili.t("camera"), "Camera");
  EXPECT_EQ(swahili.t("noSuchKey"), "noSuchKey");
}

}  // namespace
