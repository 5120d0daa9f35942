// The tray's menu and the window's close button, with the real controller and
// video plug-in: the menu's items and labels in the stored language, and what
// closing does with and without closing to the tray.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWindow>

#include "native/omvia_native.h"
#include "program_plugins.h"
#include "receiver_controller.h"
#include "store.h"
#include "tray.h"

namespace {

class Tray : public ::testing::Test {
 protected:
  // Created once for the whole suite and shared by its tests, so it has to outlive each test's
  // factory and controller.
  static void SetUpTestSuite() { plugins_ = new omvia_test::ProgramPlugins; }
  static void TearDownTestSuite() {
    delete plugins_;
    plugins_ = nullptr;
  }
  void SetUp() override {
    // Opens whatever is stored without clearing it, so a language set by one test may still be
    // there in the next. Tests set the preferences they depend on.
    store_ = omvia::app::Store::open();
    webrtc_ = plugins_->makeWebrtc();
    controller_ = std::make_unique<omvia::app::ReceiverController>(*store_, omvia::app::OmviaNative::instance(), *webrtc_);
    window_.resize(200, 100);
    window_.show();
  }
  std::unique_ptr<omvia::app::OmviaTray> makeTray() {
    auto tray = std::make_unique<omvia::app::OmviaTray>(*controller_, *store_, omvia::app::OmviaNative::instance(),
                                                         window_, [this]() -> QCoro::Task<> {
                                                           // Counts the call and finishes at once, so a test
                                                           // can see that a quit was requested while the
                                                           // controller keeps running.
                                                           ++shutdowns_;
                                                           co_return;
                                                         });
    tray->init();
    return tray;
  }
  // Flattens the menu to one string per entry, "-" for a separator and "name=label" otherwise, so
  // one comparison covers order, ids and translations.
  QStringList menuItems(const omvia::app::OmviaTray& tray) {
    QStringList items;
    for (QAction* action : tray.menu()->actions())
      items << (action->isSeparator() ? QStringLiteral("-") : action->objectName() + "=" + action->text());
    return items;
  }

  static omvia_test::ProgramPlugins* plugins_;
  // Members are destroyed in reverse order: the window and controller go before the factory and
  // store that the controller was given.
  std::unique_ptr<omvia::app::Store> store_;
  std::unique_ptr<omvia_webrtc::PeerConnectionFactory> webrtc_;
  std::unique_ptr<omvia::app::ReceiverController> controller_;
  QWindow window_;
  int shutdowns_ = 0;
};
omvia_test::ProgramPlugins* Tray::plugins_ = nullptr;

TEST_F(Tray, TheMenuInTheStoredLanguage) {
  struct Case {
    std::optional<QString> language;
    QStringList items;
  };
  const Case cases[] = {
      {QStringLiteral("en"),
       {"show=Show Omvia", "-", "vcam=Virtual camera", "record=Record", "snapshot=Snapshot", "-", "quit=Quit"}},
      {QStringLiteral("de"),
       {"show=Omvia anzeigen", "-", "vcam=Virtuelle Kamera", "record=Aufnehmen", "snapshot=Schnappschuss", "-",
        "quit=Beenden"}},
  };
  for (const Case& c : cases) {
    store_->setLanguage(c.language);
    // Built after the language is stored, so its labels come from this row's language.
    auto tray = makeTray();
    EXPECT_EQ(menuItems(*tray), c.items) << c.language.value_or("system").toStdString();
    // Index 2 is the camera entry, after "show" and the first separator.
    QAction* vcam = tray->menu()->actions().at(2);
    EXPECT_TRUE(vcam->isCheckable());
    EXPECT_FALSE(vcam->isChecked()) << "the virtual camera is not running";
  }
}

TEST_F(Tray, TheMenuIsBuiltAgainOnlyWhenTheCameraOrRecordingChanges) {
  auto tray = makeTray();
  QMenu* first = tray->menu();
  emit controller_->changed();  // nothing the menu shows changed
  // The same pointer means the menu was kept; a rebuilt one would be a different object.
  EXPECT_EQ(tray->menu(), first);
}

TEST_F(Tray, ClosingHidesToTheTrayOrQuitsAsStored) {
  auto tray = makeTray();
  store_->setCloseToTray(true);
  window_.close();
  EXPECT_FALSE(window_.isVisible()) << "closed to the tray";
  EXPECT_EQ(shutdowns_, 0);
  tray->showWindow();
  EXPECT_TRUE(window_.isVisible());

  // Changed while the tray already exists, so the preference must be read when the window closes
  // and not when the tray is made.
  store_->setCloseToTray(false);
  window_.close();
  EXPECT_EQ(shutdowns_, 1) << "closing quits: the controller shuts down";
  window_.close();
  EXPECT_EQ(shutdowns_, 1) << "a quit runs once";
}

}  // namespace

int main(int argc, char** argv) {
  // Menus are widgets, so a QApplication must exist before any test runs and outlast them all.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
