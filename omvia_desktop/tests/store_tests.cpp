#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>

#include "qt_printers.h"
#include "store.h"

using namespace omvia::app;

namespace {

// Every test starts from empty preferences in the private XDG_CONFIG_HOME.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings raw(QSettings::NativeFormat, QSettings::UserScope, "Omvia", "Omvia");
    raw.clear();
    raw.sync();
    store = Store::open();
  }

  // Writes a raw preference behind the store's back, as a damaged file would hold it.
  void writeRaw(const QString& key, const QVariant& value) {
    QSettings raw(QSettings::NativeFormat, QSettings::UserScope, "Omvia", "Omvia");
    raw.setValue(key, value);
    raw.sync();
  }
  QVariant readRaw(const QString& key) {
    QSettings raw(QSettings::NativeFormat, QSettings::UserScope, "Omvia", "Omvia");
    return raw.value(key);
  }

  std::unique_ptr<Store> store;
};

QStringList presetNames(const Presets& presets) {
  QStringList names;
  for (const auto& [name, settings] : presets) names << name;
  return names;
}

}  // namespace

TEST_F(StoreTest, FirstOpenCreatesIdentityAndLaterOpensKeepIt) {
  const QString id = store->receiverId();
  const QString pin = store->pin();
  EXPECT_TRUE(QRegularExpression("^r-[0-9]{6}[0-9a-z]{8,}$").match(id).hasMatch()) << id.toStdString();
  EXPECT_TRUE(QRegularExpression("^[0-9]{6}$").match(pin).hasMatch()) << pin.toStdString();

  store.reset();
  auto again = Store::open();
  EXPECT_EQ(again->receiverId(), id);
  EXPECT_EQ(again->pin(), pin);

  const QString expected = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("Omvia/Omvia.conf");
  EXPECT_EQ(again->location(), expected);
  ASSERT_TRUE(QFile::exists(expected));
  EXPECT_EQ(QFile::permissions(expected) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions{});
}

TEST_F(StoreTest, AbsentKeysReadTheirDefaultsAndSettersWriteThrough) {
  EXPECT_TRUE(store->requirePin());
  EXPECT_TRUE(store->closeToTray());
  EXPECT_TRUE(store->vcamAutoStart());
  EXPECT_EQ(store->previewMode(), "quality");
  EXPECT_EQ(store->receiverName(), QSysInfo::machineHostName());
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
  EXPECT_EQ(reopened->output(), output.copyWith({.pipSource = -1}));

  store->setLanguage(std::nullopt);
  store->setAudioOutputId(std::nullopt);
  store->setOverlayImagePath(std::nullopt);
  EXPECT_EQ(reopened->language(), std::nullopt);
  EXPECT_EQ(reopened->audioOutputId(), std::nullopt);
  EXPECT_EQ(reopened->overlayImagePath(), std::nullopt);
  EXPECT_FALSE(readRaw("language").isValid());
}

TEST_F(StoreTest, RememberNameKeepsOneEntryPerPhoneName) {
  struct Case {
    const char* what;
    QMap<QString, QString> namesBefore;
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
    SetUp();
    for (auto it = c.namesBefore.cbegin(); it != c.namesBefore.cend(); ++it) store->rememberName(it.key(), it.value());
    store->rotatePin();  // clears the trust that equal names may have moved
    for (const QString& id : c.trustedBefore) store->trust(id);
    store->rememberName(c.deviceId, c.name);
    EXPECT_EQ(store->deviceNames(), c.namesAfter);
    EXPECT_EQ(store->trusted(), QSet<QString>(c.trustedAfter.begin(), c.trustedAfter.end()));
  }
}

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

TEST_F(StoreTest, PresetsKeepTheirOrderWhenOverwrittenAndDeleted) {
  const OutputSettings a = OutputSettings{}.copyWith({.width = 640});
  const OutputSettings b = OutputSettings{}.copyWith({.fps = 15, .pipSource = 9});
  const OutputSettings c = OutputSettings{}.copyWith({.mirror = true});
  store->savePreset("zoom call", a);
  store->savePreset("Bright", b);
  store->savePreset("andante", c);
  EXPECT_EQ(presetNames(store->presets()), (QStringList{"zoom call", "Bright", "andante"}));
  EXPECT_EQ(store->presets()[1].second.pipSource, -1);

  store->savePreset("Bright", b.copyWith({.fps = 60}));
  const Presets presets = store->presets();
  EXPECT_EQ(presetNames(presets), (QStringList{"zoom call", "Bright", "andante"}));
  EXPECT_EQ(presets[1].second.fps, 60);
  EXPECT_EQ(presets[0].second, a);

  store->deletePreset("zoom call");
  store->deletePreset("missing");
  EXPECT_EQ(presetNames(store->presets()), (QStringList{"Bright", "andante"}));
}

TEST_F(StoreTest, UnreadablePresetIsHiddenButNotLostBySaving) {
  writeRaw("presets", R"({"broken":{"width":"wide"},"good":{"fps":24}})");
  EXPECT_EQ(presetNames(store->presets()), QStringList{"good"});
  store->savePreset("new", OutputSettings{});
  EXPECT_EQ(presetNames(store->presets()), (QStringList{"good", "new"}));
  EXPECT_TRUE(readRaw("presets").toString().contains(R"("broken":{"width":"wide"})"));
}

TEST_F(StoreTest, DamagedValuesReadAsDefaultsUntilRewritten) {
  for (const char* bad : {"not json", "[1,2]", R"({"width":"1280"})", R"({"adjust":7})", ""}) {
    SCOPED_TRACE(bad);
    writeRaw("output", QString(bad));
    EXPECT_EQ(store->output(), OutputSettings{});
    EXPECT_EQ(readRaw("output").toString(), QString(bad));  // kept until the next setOutput
  }
  store->setOutput(OutputSettings{}.copyWith({.fps = 25}));
  EXPECT_EQ(store->output().fps, 25);

  writeRaw("deviceNames", "{oops");
  writeRaw("presets", "[]");
  EXPECT_TRUE(store->deviceNames().isEmpty());
  EXPECT_TRUE(store->presets().empty());
  store->rememberName("A", "Phone");
  EXPECT_EQ(store->deviceNames(), (QMap<QString, QString>{{"A", "Phone"}}));
}
