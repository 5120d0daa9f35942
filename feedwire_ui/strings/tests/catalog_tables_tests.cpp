// The language tables as compiled into the program: key sets, order,
// placeholders, names that stay as they are, and texts left untranslated.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "omvia_catalog.h"
#include "omvia_languages.h"
#include "omvia_texts.h"

namespace omvia::ui {
// GoogleTest finds PrintTo through the namespace of its argument, so it has to stand in omvia::ui.
// Failure messages then show the language key instead of raw bytes.
void PrintTo(const OmviaLanguage& language, std::ostream* os) { *os << language.key.toStdString(); }
}  // namespace omvia::ui

namespace {

using Table = nlohmann::ordered_json;

// The table exactly as stored, keys in file order; null when missing or broken.
Table readTable(const QString& key) {
  // Reads the resource directly instead of through the catalog, whose loader drops values that are
  // not strings and whose hash loses the file order that the tests compare.
  QFile file(omvia::ui::catalogResourcePath(key));
  if (!file.open(QIODevice::ReadOnly)) return Table();
  // The last argument turns exceptions off: broken JSON yields a discarded value, for which
  // is_object() is false.
  return Table::parse(file.readAll().toStdString(), nullptr, false);
}

std::vector<std::string> keysOf(const Table& table) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : table.items()) keys.push_back(key);
  return keys;
}

std::multiset<std::string> placeholdersOf(const std::string& text) {
  // A multiset ignores order but counts repeats: "{name} bağlı" matches "Connected to {name}",
  // while a text that uses {name} twice needs it twice in the translation.
  std::multiset<std::string> names;
  static const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z]+\\}"));
  for (const auto& match : placeholder.globalMatch(QString::fromStdString(text))) {
    names.insert(match.captured().toStdString());
  }
  return names;
}

// GoogleTest builds a new fixture for each test and language, so both tables are read afresh each
// time and no test sees another's data.
class EveryTable : public testing::TestWithParam<omvia::ui::OmviaLanguage> {
 protected:
  const Table english = readTable("en");
  const Table table = readTable(GetParam().key);
};

std::string tableName(const testing::TestParamInfo<omvia::ui::OmviaLanguage>& info) {
  std::string name = info.param.key.toStdString();
  // GoogleTest allows only letters, digits and underscores in these names, so "pt-BR" becomes
  // "pt_BR".
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// Each TEST_P below runs once per language, English included: there the comparisons with English
// hold trivially, but the checks on spaces and empty texts still count.
INSTANTIATE_TEST_SUITE_P(Catalog, EveryTable, testing::ValuesIn(omvia::ui::omviaLanguages()), tableName);

TEST_P(EveryTable, HoldsExactlyTheEnglishKeysInTheSameOrder) {
  ASSERT_TRUE(table.is_object()) << "table missing or not a JSON object";
  // Comparing the vectors checks names, number and order of the keys at once.
  EXPECT_EQ(keysOf(table), keysOf(english));
  for (const auto& [key, value] : table.items()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(value.is_string());
    const std::string text = value.get<std::string>();
    EXPECT_FALSE(text.empty());
    // trimmed() strips Unicode white space as well, so a no-break space at either end is also
    // caught.
    EXPECT_EQ(QString::fromStdString(text).trimmed().toStdString(), text) << "leading or trailing space";
    EXPECT_EQ(text.find("  "), std::string::npos) << "double space";
  }
}

TEST_P(EveryTable, KeepsEveryPlaceholderAndAddsNone) {
  for (const auto& [key, value] : english.items()) {
    SCOPED_TRACE(key);
    // A missing key reads as an empty text, so it fails here only if the English text has a
    // placeholder; the key test above reports the others. value() throws if the table is not a
    // JSON object, which GoogleTest reports as a failure.
    EXPECT_EQ(placeholdersOf(table.value(key, "")), placeholdersOf(value.get<std::string>()));
  }
}

// Product names, outside products and tools keep their exact spelling.
TEST_P(EveryTable, KeepsNamesAsWritten) {
  const char* names[] = {"Omvia Camera", "Omvia", "VB-CABLE", "CABLE Input", "Android", "iPhone", "Windows", "adb"};
  for (const auto& [key, value] : english.items()) {
    for (const char* name : names) {
      // Only names that occur in the English text are required. The search is case-sensitive and
      // finds parts of words, so a text with "Omvia Camera" is checked for "Omvia" too.
      if (value.get<std::string>().find(name) == std::string::npos) continue;
      SCOPED_TRACE(key + ": " + name);
      EXPECT_NE(table.value(key, "").find(name), std::string::npos) << table.value(key, "");
    }
  }
}

// Words many languages took over unchanged (and names); any other text that reads
// exactly like the English one was left untranslated.
const std::set<std::string> kMayMatchEnglish = {
    "audio",  "bitrate", "pin",         "usb",         "hotspot",   "codec",         "zoom",        "auto",
    "iso",    "gamma",   "vignette",    "filter",      "filter_mono", "filter_sepia", "filter_warm", "filter_noir",
    "overlay", "stereo", "support",     "image",       "pause",     "wifi",          "orientation", "portrait",
    "saturation", "filter_chrome", "general", "manual", "chromaKey", "timeLapse",   "pip",         "camera",
    "later",  "lens",    "focus",       "contrast",    "tint",      "output",
};

TEST(CatalogTables, EveryOtherLanguageTranslatesTheRest) {
  const Table english = readTable("en");
  for (const auto& language : omvia::ui::omviaLanguages()) {
    // English would match itself in every text.
    if (language.key == "en") continue;
    const Table table = readTable(language.key);
    for (const auto& [key, value] : english.items()) {
      if (kMayMatchEnglish.count(key)) continue;
      // A key missing from the table gives an empty text, which differs from the English one and
      // passes here; the test of the key sets catches it.
      EXPECT_NE(table.value(key, ""), value.get<std::string>()) << language.key.toStdString() << " " << key;
    }
  }
}

// Two controls that do different things must not read the same ("Record" and
// "Save" both as one word). Only words for taking something away may coincide.
TEST_P(EveryTable, GivesDifferentEnglishTextsDifferentWords) {
  const std::set<std::string> removals = {"delete", "remove", "forget"};
  // This pair of keys may share a word because the two are not confused where they appear.
  const std::set<std::pair<std::string, std::string>> sameInContext = {{"back", "background"}};
  std::map<std::string, std::string> keyOfText;
  for (const auto& [key, value] : table.items()) {
    // emplace keeps the first key seen for a text. When the text comes up again, fresh is false
    // and it->second is that first key, so a third key with the same text is compared with the
    // first, not the second.
    const auto [it, fresh] = keyOfText.emplace(value.get<std::string>(), key);
    // Keys whose English texts are equal may be equal in translation too, so the English table
    // itself cannot fail here.
    if (fresh || english.value(key, "") == english.value(it->second, "")) continue;
    if (removals.count(key) && removals.count(it->second)) continue;
    // File order decides which key of the pair comes first, so both orders are looked up.
    if (sameInContext.count({it->second, key}) || sameInContext.count({key, it->second})) continue;
    ADD_FAILURE() << it->second << " and " << key << " both read " << value.get<std::string>();
  }
}

// Tables in other scripts write every text in their script, except names of
// technical standards that stay in Latin letters everywhere.
TEST(CatalogTables, TablesInOtherScriptsWriteEveryTextInTheirScript) {
  // The list is kept by hand: a new language in a script other than Latin is checked only once it
  // has a row here. Japanese may use any of its three scripts.
  const std::map<QString, std::vector<QChar::Script>> scripts = {
      {"ja", {QChar::Script_Hiragana, QChar::Script_Katakana, QChar::Script_Han}},
      {"ko", {QChar::Script_Hangul}},
      {"zh-Hans", {QChar::Script_Han}},
      {"zh-Hant", {QChar::Script_Han}},
      {"ar", {QChar::Script_Arabic}},
      {"he", {QChar::Script_Hebrew}},
      {"th", {QChar::Script_Thai}},
      {"hi", {QChar::Script_Devanagari}},
      {"ru", {QChar::Script_Cyrillic}},
      {"uk", {QChar::Script_Cyrillic}},
  };
  const std::set<std::string> latinEverywhere = {"pin", "wifi", "usb", "iso"};
  for (const auto& [language, letters] : scripts) {
    const Table table = readTable(language);
    for (const auto& [key, value] : table.items()) {
      if (latinEverywhere.count(key)) continue;
      const QString text = QString::fromStdString(value.get<std::string>());
      // One character in the script is enough, so a text that mixes in a Latin product name still
      // passes.
      const bool inScript = std::any_of(text.begin(), text.end(), [&](QChar c) {
        return std::find(letters.begin(), letters.end(), c.script()) != letters.end();
      });
      EXPECT_TRUE(inScript) << language.toStdString() << " " << key << ": " << value.get<std::string>();
    }
  }
}

// A table pasted from another language (or from English) is caught here.
TEST_P(EveryTable, IsNoCopyOfAnotherTable) {
  for (const auto& other : omvia::ui::omviaLanguages()) {
    if (other.key == GetParam().key) continue;
    const Table otherTable = readTable(other.key);
    int same = 0;
    // Each comparison adds 0 or 1. Texts are compared under the same key, so an equal text under
    // another key does not count.
    for (const auto& [key, value] : table.items()) same += otherTable.value(key, "") == value.get<std::string>();
    // The product is formed before the integer division: 183 keys give 1281 / 10 = 128, so 127
    // equal texts pass and 128 fail. An empty table fails as well, because 0 is not less than 0.
    EXPECT_LT(same, int(table.size()) * 7 / 10) << "shares " << same << " texts with " << other.key.toStdString();
  }
}

TEST(CatalogTables, EnglishHoldsEveryDesktopKeyWithItsExactText) {
  const Table english = readTable("en");
  ASSERT_TRUE(english.is_object());
  // Adding or removing a key means changing this number and the one for catalogKeys() below.
  EXPECT_EQ(english.size(), 183u);
  // The order of the file is kept by ordered_json, so these two checks pin its first and last key.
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
    // The first check reads the stored file, the second goes through the catalog's own loading and
    // lookup. Without arguments t() leaves "{name}" as written, so both expect the same text.
    EXPECT_EQ(english.value(key, ""), text);
    EXPECT_EQ(omvia::ui::OmviaTexts().t(key).toStdString(), text);
  }
  EXPECT_EQ(omvia::ui::catalogKeys().size(), 183);
  for (const auto& [key, value] : english.items()) {
    // count() gives the number of occurrences, so 1 means present and not repeated; together with
    // the equal sizes this makes both key sets the same. Order is not compared, since
    // catalogKeys() comes from a hash.
    EXPECT_EQ(omvia::ui::catalogKeys().count(QString::fromStdString(key)), 1) << key;
  }
}

// Rows settled beforehand for other languages, as the program must show them.
TEST(CatalogTables, SettledRowsOfOtherLanguages) {
  struct Row {
    const char* table;
    const char* key;
    const char* text;
  };
  const Row rows[] = {
      {"de", "connectedTo", "Verbunden mit {name}"},
      {"fr", "connectedTo", "Connecté à {name}"},
      {"es", "connectedTo", "Conectado a {name}"},
      {"tr", "connectedTo", "{name} bağlı"},
      {"de", "usbReady", "USB bereit: {count} Android-Gerät(e)"},
      {"fr", "usbReady", "USB prêt : {count} appareil(s) Android"},
      {"es", "usbReady", "USB listo: {count} dispositivo(s) Android"},
      {"tr", "usbReady", "USB hazır: {count} Android cihaz"},
      {"de", "vcamIdle", "Bereit – wähle „Omvia Camera“ in deiner App"},
      {"fr", "vcamIdle", "Prêt – choisissez « Omvia Camera » dans votre application"},
      {"es", "vcamIdle", "Listo – selecciona \"Omvia Camera\" en tu aplicación"},
      {"tr", "vcamIdle", "Hazır – uygulamanda \"Omvia Camera\"yı seç"},
      {"de", "locked", "Gesperrt"},
      {"fr", "locked", "Verrouillé"},
      {"es", "locked", "Bloqueado"},
      {"tr", "locked", "Kilitli"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.table) + " " + row.key);
    // The table key goes through fromCode as a stored choice would. A row missing from its table
    // would come back in English and fail the comparison.
    EXPECT_EQ(omvia::ui::OmviaTexts::fromCode(row.table).t(row.key).toStdString(), row.text);
  }
}

}  // namespace
