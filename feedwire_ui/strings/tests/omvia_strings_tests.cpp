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

// A stored choice and a system tag set together, with the table that must result. An empty stored
// code means that the system decides.
struct ChoiceCase {
  const char* stored;
  const char* system;
  const char* table;
};

TEST(OmviaStrings, StoredChoiceWinsOverTheSystemLocale) {
  // The same region can lead to different tables: a stored zh_HK gets its script from the region
  // and reads zh-Hant, but the system tag zh-TW has no script and reads zh-Hans.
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
    // Set explicitly in each row, so the locale of the machine running the test has no influence.
    strings.setSystemLocale(c.system);
    strings.setLanguage(c.stored);
    EXPECT_EQ(strings.catalogKey(), c.table);
  }
}

TEST(OmviaStrings, ChangeSignalFiresOncePerRealChange) {
  OmviaStrings strings;
  strings.setSystemLocale("en-US");
  // The spy is attached after the system locale is set, so the counts below start from zero with
  // English in force.
  QSignalSpy changed(&strings, &OmviaStrings::languageChanged);

  strings.setLanguage("ar");
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(strings.isRightToLeft());
  // Choosing the language already in force must stay silent.
  strings.setLanguage("ar");
  EXPECT_EQ(changed.count(), 1);
  strings.setLanguage("");  // back to the system's English
  EXPECT_EQ(changed.count(), 2);
  EXPECT_FALSE(strings.isRightToLeft());
  // With no stored choice, a new system locale changes the table and counts as a change of its
  // own.
  strings.setSystemLocale("he-IL");
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(strings.catalogKey(), "he");
  EXPECT_TRUE(strings.isRightToLeft());
}

TEST(OmviaStrings, LanguageMenuListsEveryLanguageByItsOwnName) {
  OmviaStrings strings;
  const QVariantList languages = strings.languages();
  // A wrong count stops the test, because entry(27) would read past the end of a shorter list.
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
  // U+2066 and U+2069 open and close a left-to-right isolate. Without them, a right-to-left
  // paragraph would show the two digit groups in swapped order.
  EXPECT_EQ(OmviaStrings::ltr("123 456"), QString::fromUtf8("\u2066123 456\u2069"));
  EXPECT_EQ(OmviaStrings::format("{name}: {count}", {{"name", "USB"}, {"count", 2}}), "USB: 2");
}

}  // namespace

namespace {

TEST(OmviaStrings, TextsFollowTheLanguageAtOnce) {
  OmviaStrings strings;
  strings.setSystemLocale("en-GB");
  // Fetched once and read again after each change: setLanguage has to refill this same map, not
  // hand out a new one.
  QQmlPropertyMap* texts = strings.texts();
  EXPECT_EQ(texts->value("camera"), "Camera");
  EXPECT_EQ(strings.text("connectedTo", {{"name", "Pixel"}}), "Connected to Pixel");
  // Adding or removing a text means changing this number.
  EXPECT_EQ(texts->keys().size(), 183);

  strings.setLanguage("de");
  EXPECT_EQ(texts->value("camera"), "Kamera");
  EXPECT_EQ(texts->value("locked"), "Gesperrt");
  EXPECT_EQ(strings.text("connectedTo", {{"name", "Pixel"}}), "Verbunden mit Pixel");

  strings.setLanguage("ja");
  EXPECT_EQ(strings.text("usbReady", {{"count", 2}}), QString::fromUtf8("USB 準備完了：Android デバイス 2 台"));
  EXPECT_EQ(strings.text("noSuchKey"), "noSuchKey");
}

// What the window does: bindings on the texts and the direction re-evaluate when
// the language changes, with no rebuild of the item.
TEST(OmviaStrings, QmlBindingsFollowALiveLanguageChange) {
  // Locals are destroyed in reverse order, so the item and its component go before the strings
  // object and the engine.
  QQmlEngine engine;
  OmviaStrings strings;
  strings.setSystemLocale("en-US");
  // The context does not take ownership, so the object can live on the stack.
  engine.rootContext()->setContextProperty("strings", &strings);
  QQmlComponent component(&engine);
  // A binding runs again only when a property it has read announces a change. Title and notice
  // read strings.texts and mirrored reads strings.rightToLeft, while pin only calls a method with
  // a constant and keeps its value.
  component.setData(R"(
    import QtQml
    QtObject {
      property string title: strings.texts.camera
      property string notice: strings.format(strings.texts.connectedTo, {name: "Pixel 8"})
      property bool mirrored: strings.rightToLeft
      property string pin: strings.ltr("123 456")
    })",
                    QUrl());
  std::unique_ptr<QObject> item(component.create());
  ASSERT_TRUE(item) << component.errorString().toStdString();
  EXPECT_EQ(item->property("title"), "Camera");
  EXPECT_EQ(item->property("notice"), "Connected to Pixel 8");
  EXPECT_EQ(item->property("mirrored"), false);

  // No event loop runs here, so the bindings must have been updated by the time setLanguage
  // returns.
  strings.setLanguage("ar");
  EXPECT_EQ(item->property("title"), QString::fromUtf8("الكاميرا"));
  EXPECT_EQ(item->property("notice"), QString::fromUtf8("تم الاتصال بـ Pixel 8"));
  EXPECT_EQ(item->property("mirrored"), true);
  EXPECT_EQ(item->property("pin"), QString::fromUtf8("\u2066123 456\u2069"));

  strings.setLanguage("");
  EXPECT_EQ(item->property("title"), "Camera");
  EXPECT_EQ(item->property("mirrored"), false);
}

}  // namespace
