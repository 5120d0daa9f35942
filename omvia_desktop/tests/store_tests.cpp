/*
 * Checks the preference store against a settings file on disk. Each test gets a fresh store from
 * the fixture, changes it through its own calls or plants raw values behind its back, and then
 * compares what the store, a second store on the same file, or the raw value reports. Because
 * several rules act while a store opens, those tests drop the store, plant the value and only then
 * open again. Two rules recur: damaged or oversized data must not get through to callers, and the
 * file must stay closed to other users.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <functional>

#include "feedwire/limits.h"
#include "fresh_store.h"
#include "qt_log.h"
#include "qt_printers.h"
#include "store.h"

using namespace omvia::app;

namespace {

// Every test starts from empty preferences in the private XDG_CONFIG_HOME.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Also called directly by a table test to start each row afresh. The new store is made before
    // the old one is destroyed, since the right-hand side is evaluated first.
    store = omvia::app::testing::freshStore();
  }

  // Writes a raw preference behind the store's back, as a damaged file would hold it.
  void writeRaw(const QString& key, const QVariant& value) {
    const auto raw = omvia::app::testing::rawPreferences();
    raw->setValue(key, value);
    // Writes the value out before returning, so a store that reads next finds it.
    raw->sync();
  }
  // The result is an invalid QVariant when the key is absent, which lets a test tell a removed key
  // from an empty one.
  QVariant readRaw(const QString& key) { return omvia::app::testing::rawPreferences()->value(key); }

  std::unique_ptr<Store> store;
};

// Lists the names in the order the store returns them, so comparing the result checks order as
// well as membership.
QStringList presetNames(const Presets& presets) {
  QStringList names;
  for (const auto& [name, settings] : presets) names << name;
  return names;
}

}  // namespace

TEST_F(StoreTest, FirstOpenCreatesIdentityAndLaterOpensKeepIt) {
  const QString id = store->receiverId();
  const QString pin = store->pin();
  // The id is "r-", six digits, then at least eight digits or lower-case letters, so it has 16
  // characters or more.
  EXPECT_TRUE(QRegularExpression("^r-[0-9]{6}[0-9a-z]{8,}$").match(id).hasMatch()) << id.toStdString();
  EXPECT_TRUE(QRegularExpression("^[0-9]{6}$").match(pin).hasMatch()) << pin.toStdString();

  // The first store is gone before the second opens, so equal values below can only have come from
  // what was saved.
  store.reset();
  auto again = Store::open();
  EXPECT_EQ(again->receiverId(), id);
  EXPECT_EQ(again->pin(), pin);

  const QString expected = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("Omvia/Omvia.conf");
  EXPECT_EQ(again->location(), expected);
  ASSERT_TRUE(QFile::exists(expected));
  // Keeps just the group and other bits: mode 0600 leaves nothing, while 0644 would leave two read
  // bits and fail.
  EXPECT_EQ(QFile::permissions(expected) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions{});
}

TEST_F(StoreTest, AbsentKeysReadTheirDefaultsAndSettersWriteThrough) {
  EXPECT_TRUE(store->requirePin());
  EXPECT_TRUE(store->closeToTray());
  EXPECT_TRUE(store->vcamAutoStart());
  EXPECT_EQ(store->previewMode(), "quality");
  EXPECT_EQ(store->receiverName(), QSysInfo::machineHostName());
  // An unset optional preference reads as nullopt, which stays distinct from an empty string.
  EXPECT_EQ(store->language(), std::nullopt);
  EXPECT_EQ(store->audioOutputId(), std::nullopt);
  EXPECT_EQ(store->overlayImagePath(), std::nullopt);
  EXPECT_EQ(store->backgroundImagePath(), std::nullopt);
  EXPECT_TRUE(store->trusted().isEmpty());
  EXPECT_TRUE(store->deviceNames().isEmpty());
  EXPECT_TRUE(store->presets().empty());
  EXPECT_EQ(store->output(), OutputSettings{});

  store->setRequirePin(false);
  store->setCloseToTray(false);
  store->setVcamAutoStart(false);
  store->setPreviewMode("performance");
  store->setReceiverName("Studio, left desk");
  store->setLanguage("de");
  store->setAudioOutputId("alsa_output.usb");
  store->setOverlayImagePath("/pictures/logo.png");
  store->setBackgroundImagePath("/pictures/beach.jpg");
  // copyWith changes the named fields and leaves the rest at their defaults. The pipSource of 4 is
  // there to show that it does not survive storing.
  const OutputSettings output = OutputSettings{}.copyWith({.width = 1920, .mirror = true, .pipSource = 4});
  store->setOutput(output);

  auto reopened = Store::open();  // a second reader sees every write at once
  EXPECT_FALSE(reopened->requirePin());
  EXPECT_FALSE(reopened->closeToTray());
  EXPECT_FALSE(reopened->vcamAutoStart());
  EXPECT_EQ(reopened->previewMode(), "performance");
  EXPECT_EQ(reopened->receiverName(), "Studio, left desk");
  EXPECT_EQ(reopened->language(), "de");
  EXPECT_EQ(reopened->audioOutputId(), "alsa_output.usb");
  EXPECT_EQ(reopened->overlayImagePath(), "/pictures/logo.png");
  EXPECT_EQ(reopened->backgroundImagePath(), "/pictures/beach.jpg");
  // Width and mirror come back as set, but pipSource 4 comes back as -1: the chosen source is not
  // kept across a save.
  EXPECT_EQ(reopened->output(), output.copyWith({.pipSource = -1}));

  store->setLanguage(std::nullopt);
  store->setAudioOutputId(std::nullopt);
  store->setOverlayImagePath(std::nullopt);
  // This store was opened before the values were cleared, so its getters must follow later writes
  // and not a copy taken at opening.
  EXPECT_EQ(reopened->language(), std::nullopt);
  EXPECT_EQ(reopened->audioOutputId(), std::nullopt);
  EXPECT_EQ(reopened->overlayImagePath(), std::nullopt);
  // Setting nullopt removes the key itself; an empty stored string would still be a valid
  // QVariant.
  EXPECT_FALSE(readRaw("language").isValid());
}

// Names are trimmed, a blank one falls back to the device id, and names are matched without regard
// to case. With A "Desk" and C "Other" both trusted, remembering B as "desk" removes A and passes
// its trust to B, giving trust {B, C}.
TEST_F(StoreTest, RememberNameKeepsOneEntryPerPhoneName) {
  struct Case {
    const char* what;
    // Entered through rememberName, so these names must differ from one another; equal ones would
    // already merge during the setup.
    QMap<QString, QString> namesBefore;
    // Trust and names are separate: one row trusts "X", which has no name, and it must stay
    // trusted.
    QStringList trustedBefore;
    QString deviceId, name;
    QMap<QString, QString> namesAfter;
    QStringList trustedAfter;
  };
  const std::vector<Case> cases = {
      {"blank name stores the id", {}, {}, "dev-1", "   ", {{"dev-1", "dev-1"}}, {}},
      {"name is trimmed", {}, {}, "dev-1", "  Pixel 8 ", {{"dev-1", "Pixel 8"}}, {}},
      {"same name under a new id replaces the old entry and its trust",
       {{"A", "Desk"}, {"C", "Other"}},
       {"A", "C"},
       "B",
       "desk",
       {{"B", "desk"}, {"C", "Other"}},
       {"B", "C"}},
      {"a renamed phone keeps its trust untouched",
       {{"A", "Desk"}},
       {"X"},
       "A",
       "Kitchen",
       {{"A", "Kitchen"}},
       {"X"}},
      {"no clash leaves the trusted set alone", {{"A", "Desk"}}, {"A"}, "B", "Phone", {{"A", "Desk"}, {"B", "Phone"}},
       {"A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a new store, names from the previous row would still be there and could clash with
    // this one.
    SetUp();
    for (auto it = c.namesBefore.cbegin(); it != c.namesBefore.cend(); ++it) store->rememberName(it.key(), it.value());
    store->rotatePin();  // clears the trust that equal names may have moved
    // Has to follow rotatePin, which would otherwise wipe this trust again.
    for (const QString& id : c.trustedBefore) store->trust(id);
    store->rememberName(c.deviceId, c.name);
    EXPECT_EQ(store->deviceNames(), c.namesAfter);
    EXPECT_EQ(store->trusted(), QSet<QString>(c.trustedAfter.begin(), c.trustedAfter.end()));
  }
}

// A new PIN withdraws trust from every phone but leaves their names, while forget removes both for
// one phone and leaves the others alone.
TEST_F(StoreTest, RotatePinAndForgetEditTrustAndNames) {
  store->rememberName("A", "Phone A");
  store->rememberName("B", "Phone B");
  store->trust("A");
  store->trust("B");
  const QString pin = store->rotatePin();
  EXPECT_EQ(store->pin(), pin);
  EXPECT_TRUE(QRegularExpression("^[0-9]{6}$").match(pin).hasMatch());
  EXPECT_TRUE(store->trusted().isEmpty());
  EXPECT_EQ(store->deviceNames().size(), 2);

  store->trust("A");
  store->forget("B");  // not trusted: its name still goes
  EXPECT_EQ(store->deviceNames(), (QMap<QString, QString>{{"A", "Phone A"}}));
  EXPECT_EQ(store->trusted(), QSet<QString>{"A"});
  store->forget("A");
  EXPECT_TRUE(store->trusted().isEmpty());
  EXPECT_TRUE(store->deviceNames().isEmpty());
}

// The names are in neither case-sensitive nor case-insensitive alphabetical order, so a store that
// sorted its keys would fail here.
TEST_F(StoreTest, PresetsKeepTheirOrderWhenOverwrittenAndDeleted) {
  const OutputSettings a = OutputSettings{}.copyWith({.width = 640});
  const OutputSettings b = OutputSettings{}.copyWith({.fps = 15, .pipSource = 9});
  const OutputSettings c = OutputSettings{}.copyWith({.mirror = true});
  store->savePreset("zoom call", a);
  store->savePreset("Bright", b);
  store->savePreset("andante", c);
  EXPECT_EQ(presetNames(store->presets()), (QStringList{"zoom call", "Bright", "andante"}));
  // Index 1 is "Bright", saved with pipSource 9; presets drop that field just as the stored output
  // does.
  EXPECT_EQ(store->presets()[1].second.pipSource, -1);

  // Overwriting must keep the preset at index 1 and not move it to the end.
  store->savePreset("Bright", b.copyWith({.fps = 60}));
  const Presets presets = store->presets();
  EXPECT_EQ(presetNames(presets), (QStringList{"zoom call", "Bright", "andante"}));
  EXPECT_EQ(presets[1].second.fps, 60);
  EXPECT_EQ(presets[0].second, a);

  store->deletePreset("zoom call");
  // Deleting an unknown name changes nothing.
  store->deletePreset("missing");
  EXPECT_EQ(presetNames(store->presets()), (QStringList{"Bright", "andante"}));
}

// A preset that cannot be parsed is left out of the list, yet savePreset must carry its entry over
// when it rewrites the stored text. Rebuilding that text from presets() alone would lose it.
TEST_F(StoreTest, UnreadablePresetIsHiddenButNotLostBySaving) {
  // "width" holds a string where a number belongs, so "broken" is unreadable while "good" beside
  // it still loads.
  writeRaw("presets", R"({"broken":{"width":"wide"},"good":{"fps":24}})");
  EXPECT_EQ(presetNames(store->presets()), QStringList{"good"});
  store->savePreset("new", OutputSettings{});
  EXPECT_EQ(presetNames(store->presets()), (QStringList{"good", "new"}));
  EXPECT_TRUE(readRaw("presets").toString().contains(R"("broken":{"width":"wide"})"));
}

TEST_F(StoreTest, DamagedValuesReadAsDefaultsUntilRewritten) {
  // One value for each kind of damage: not JSON, an array instead of an object, a string for a
  // number, a number for a nested object, and no text.
  for (const char* bad : {"not json", "[1,2]", R"({"width":"1280"})", R"({"adjust":7})", ""}) {
    SCOPED_TRACE(bad);
    writeRaw("output", QString(bad));
    EXPECT_EQ(store->output(), OutputSettings{});
    EXPECT_EQ(readRaw("output").toString(), QString(bad));  // kept until the next setOutput
  }
  store->setOutput(OutputSettings{}.copyWith({.fps = 25}));
  EXPECT_EQ(store->output().fps, 25);

  writeRaw("deviceNames", "{oops");
  // This is valid JSON but an array, so it reads as no presets.
  writeRaw("presets", "[]");
  EXPECT_TRUE(store->deviceNames().isEmpty());
  EXPECT_TRUE(store->presets().empty());
  // The first write after the damage starts from an empty map, so the result holds just this
  // entry.
  store->rememberName("A", "Phone");
  EXPECT_EQ(store->deviceNames(), (QMap<QString, QString>{{"A", "Phone"}}));
}

namespace {

// Tests delete and overwrite this file, so XDG_CONFIG_HOME must point to a private directory. If
// it were unset, the path would be relative to the working directory.
QString preferencesFile() { return QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("Omvia/Omvia.conf"); }

// True if even one of the four bits is set; execute bits are not looked at.
bool othersMayTouch(const QString& file) {
  return QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther);
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void writeFile(const QString& path, const QByteArray& contents, QFile::Permissions permissions) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(contents);
  file.close();
  // Set explicitly after writing, so the process's umask does not decide the final mode.
  ASSERT_TRUE(QFile::setPermissions(path, permissions));
}

}  // namespace

// Covers both ways a file can be too open: as found when the store opens, and as loosened by
// someone else while the store is in use.
TEST_F(StoreTest, PreferencesStayOwnerOnlyOnEveryWritePath) {
  const QFile::Permissions everyoneReads = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
  struct Case {
    const char* what;
    std::optional<QByteArray> before;  // none: no file yet
  };
  const Case cases[] = {
      {"first run", std::nullopt},
      {"a readable file from elsewhere", QByteArray("[General]\npin=123456\n")},
      {"a file with a line that cannot be read", QByteArray("[General\npin=123456\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old store goes before its file is removed, so it cannot write to the file prepared for
    // this row.
    store.reset();
    QFile::remove(preferencesFile());
    if (c.before) writeFile(preferencesFile(), *c.before, everyoneReads);

    // Must exist before the store opens, or messages logged during opening would be missed.
    feedwire::testing::QtLog log;
    store = Store::open();
    EXPECT_FALSE(othersMayTouch(preferencesFile()));
    EXPECT_TRUE(QRegularExpression("^[0-9]{6}$").match(store->pin()).hasMatch());

    // Loosened behind its back: the next write of any kind restricts it again.
    const std::vector<std::function<void()>> writes = {
        [&] { store->setReceiverName("Desk"); }, [&] { store->rotatePin(); }, [&] { store->trust("A"); },
        [&] { store->setLanguage(std::nullopt); }, [&] { store->savePreset("p", OutputSettings{}); }};
    for (const auto& write : writes) {
      // Loosened before each write, so one write's repair cannot hide another that leaves the file
      // open. Even clearing a language that was never set must restrict the file.
      ASSERT_TRUE(QFile::setPermissions(preferencesFile(), everyoneReads));
      write();
      EXPECT_FALSE(othersMayTouch(preferencesFile()));
    }
    EXPECT_EQ(log.count("could not be written"), 0);
    // The file with the broken section header may be reported once, but not again on each later
    // write.
    EXPECT_LE(log.count("could not be read"), 1);
    EXPECT_EQ(store->receiverName(), "Desk");
  }
}

// The stored PIN is checked at opening. "012345" is kept with its leading zero, so the PIN is
// handled as text; a wrong length, a letter or a list leads to a new PIN.
TEST_F(StoreTest, AStoredPinThatIsNotSixDigitsIsReplaced) {
  struct Case {
    QVariant stored;
    bool kept;
  };
  const Case cases[] = {{"012345", true}, {"78", false},      {"", false},
                        {"1234567", false}, {"12345a", false}, {QStringList{"1", "2"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.toString().toStdString());
    store.reset();
    writeRaw("pin", c.stored);
    feedwire::testing::QtLog log;
    store = Store::open();
    EXPECT_TRUE(QRegularExpression("^[0-9]{6}$").match(store->pin()).hasMatch()) << store->pin().toStdString();
    // A two-entry list converts to an empty string, which never equals the six-digit PIN, so that
    // row also counts as replaced.
    EXPECT_EQ(store->pin() == c.stored.toString(), c.kept);
    EXPECT_EQ(log.count("the stored PIN was not six digits; a new PIN was made"), c.kept ? 0 : 1);
    // The replacement is saved at once; otherwise the next opening would make yet another PIN.
    EXPECT_EQ(readRaw("pin").toString(), store->pin());
  }
}

// Ids and names are limited differently: an id that is empty or one character too long is refused
// outright, while a long name is cut to fit.
TEST_F(StoreTest, PhonesAreRememberedOnlyUpToTheProtocolSizes) {
  const QString longestId(int(feedwire::kMaxDeviceIdChars), QLatin1Char('i'));
  const QString tooLongId = longestId + "x";
  // 1 << 20 is 1,048,576 characters, far more than the file size checked at the end allows.
  const QString hugeName(1 << 20, QLatin1Char('n'));

  store->trust(tooLongId);
  store->rememberName(tooLongId, "Too long");
  store->trust("");
  EXPECT_TRUE(store->trusted().isEmpty());
  EXPECT_TRUE(store->deviceNames().isEmpty());

  store->trust(longestId);
  store->rememberName(longestId, hugeName);
  // After trimming, the name has 65 code points, and the expected result keeps 64: 63 letters and
  // one emoji. That is 65 UTF-16 units, as an emoji takes a surrogate pair, which must not be
  // split.
  store->rememberName("face", QString::fromUcs4(U"  ") + QString(63, QLatin1Char('a')) + QString::fromUcs4(U"😀😀"));
  EXPECT_EQ(store->trusted(), QSet<QString>{longestId});
  EXPECT_EQ(store->deviceNames().value(longestId), QString(int(feedwire::kMaxNameChars), QLatin1Char('n')));
  EXPECT_EQ(store->deviceNames().value("face"), QString(63, QLatin1Char('a')) + QString::fromUcs4(U"😀"));
  EXPECT_LT(QFileInfo(preferencesFile()).size(), 4096);
}

// The same limits apply to data that is already stored: opening drops an oversized id together
// with its trust and name, and shortens an oversized name under a good id.
TEST_F(StoreTest, OversizedPhonesStoredBeforeAreDroppedAtOpen) {
  const QString hugeId(1 << 20, QLatin1Char('i'));
  writeRaw("trusted", QStringList{"kept", hugeId});
  writeRaw("deviceNames", QString(R"({"kept":"%1","%2":"Huge"})").arg(QString(1 << 20, QLatin1Char('n')), hugeId));
  store.reset();
  store = Store::open();
  EXPECT_EQ(store->trusted(), QSet<QString>{"kept"});
  EXPECT_EQ(store->deviceNames(),
            (QMap<QString, QString>{{"kept", QString(int(feedwire::kMaxNameChars), QLatin1Char('n'))}}));
  // The file itself must shrink, so the cleaned values are written back and not merely filtered on
  // reading.
  EXPECT_LT(QFileInfo(preferencesFile()).size(), 4096);
}

TEST_F(StoreTest, AllowedOriginsAreOnlyRead) {
  EXPECT_TRUE(store->allowedOrigins().isEmpty());
  writeRaw("allowedOrigins", QStringList{"http://phone-sim.omvia.invalid", "http://localhost:8080"});
  EXPECT_EQ(store->allowedOrigins(), (QStringList{"http://phone-sim.omvia.invalid", "http://localhost:8080"}));
  // A single string, not a list, must read as a list with one entry.
  writeRaw("allowedOrigins", QString("http://one.example"));
  EXPECT_EQ(store->allowedOrigins(), QStringList{"http://one.example"});
}
