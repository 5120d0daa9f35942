// The real window (Main.qml with the real controller and the video plug-in)
// off screen: every language lays out without clipped or overlapping text at
// the smallest window size, right-to-left languages mirror it while the PIN
// keeps its digits in order, and the preview keeps the output's shape at every
// window size. Screenshots of each language are kept under
// <build>/artefacts/window/ for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextLayout>

#include "effects/output_settings.h"
#include "host/src/texture_item.h"
#include "native/omvia_native.h"
#include "omvia_strings.h"
#include "program_plugins.h"
#include "receiver_controller.h"
#include "store.h"
#include "window_context.h"

namespace {

// Builds the whole program window anew for each test on plug-ins shared by the suite. The helpers
// change language or size, wait for the result to settle, and then read the item tree.
class Window : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plugins_ = new omvia_test::ProgramPlugins;
    // The registry and the QML type have to be in place before any test loads Main.qml, because an
    // import of an unregistered type fails the load.
    host::TextureItem::setRegistry(&plugins_->engine().textures());
    qmlRegisterType<host::TextureItem>("Omvia.Engine", 1, 0, "EngineTexture");
  }
  static void TearDownTestSuite() {
    delete plugins_;
    plugins_ = nullptr;
  }

  void SetUp() override {
    // Stored preferences carry over from earlier tests, which is why tests that depend on a
    // language set it first.
    store_ = omvia::app::Store::open();
    webrtc_ = plugins_->makeWebrtc();
    // A host firewall that drops what phones send (ufw on, dropping by
    // default, no rule for the receiver); only asked when a test checks it.
    ASSERT_TRUE(QDir(etc_.path()).mkpath("ufw") && QDir(etc_.path()).mkpath("default"));
    writeFile(etc_.filePath("ufw/ufw.conf"), "ENABLED=yes\n");
    writeFile(etc_.filePath("default/ufw"), "DEFAULT_INPUT_POLICY=\"DROP\"\n");
    writeFile(etc_.filePath("ufw/user.rules"), "*filter\nCOMMIT\n");
    omvia::app::ReceiverController::Options options;
    // Points the firewall check at the temporary directory, so the machine's real configuration
    // does not affect the result.
    options.firewall.etcRoot = etc_.path();
    options.firewall.elevate = {"false"};  // the user declines the prompt
    options.usbBridge.reset();
    controller_ = std::make_unique<omvia::app::ReceiverController>(*store_, omvia::app::OmviaNative::instance(),
                                                                   *webrtc_, nullptr, options);
    omvia_ui::followStoredLanguage(strings_, *controller_);
    // The receiver and strings are exposed before loading, because QML bindings are evaluated as
    // the objects are created.
    omvia_ui::exposeReceiver(qml_, *controller_, *store_, strings_);
    qml_.load(QUrl(QStringLiteral("qrc:/omvia/ui/qml/Main.qml")));
    // A QML error leaves this list empty; taking its first element would then be invalid.
    ASSERT_FALSE(qml_.rootObjects().isEmpty());
    window_ = qobject_cast<QQuickWindow*>(qml_.rootObjects().first());
    window_->show();
    // Until the window is exposed, sizes and keyboard focus cannot be relied on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  }

  void TearDown() override {
    // The window is deleted while the controller, store and strings that its bindings read are
    // still alive. The event pass afterwards handles what is still queued.
    for (auto* root : qml_.rootObjects()) delete root;
    QCoreApplication::processEvents();
  }

  void setLanguage(const QString& code) {
    controller_->setLanguage(code);
    // The catalogue follows the controller's change, so this waits up to five seconds for it. A
    // failed ASSERT only leaves this helper; the test itself continues.
    ASSERT_TRUE(QTest::qWaitFor([&] { return strings_.catalogKey() == code; }, 5000)) << code.toStdString();
  }
  void resize(int width, int height) {
    window_->resize(width, height);
    QTest::qWait(320);  // the side panel's width animation
  }
  // Every item on the window, through the visual tree (Repeater and Loader
  // contents included).
  QList<QQuickItem*> allItems() const {
    QList<QQuickItem*> items{window_->contentItem()};
    // Walks the tree breadth first by appending to the list it is reading. It has to use an index,
    // since appending may move the storage and invalidate iterators.
    for (int i = 0; i < items.size(); ++i) items += items[i]->childItems();
    return items;
  }
  // Returns the first item with that name, or null; callers that use the result directly rely on
  // the item being there.
  QQuickItem* find(const char* name) const {
    for (QQuickItem* item : allItems())
      if (item->objectName() == QLatin1String(name)) return item;
    return nullptr;
  }

  // Every visible text on screen: the part of its painted rectangle that is
  // shown, in window coordinates.
  struct ShownText {
    QQuickItem* item;
    QRectF rect;
    QString text;
    bool cutSideways;  // by a region that scrolls only up and down: a real clip
  };
  QList<ShownText> shownTexts() {
    QList<ShownText> found;
    for (QQuickItem* item : allItems()) {
      if (!item->inherits("QQuickText") || !item->isVisible() || item->opacity() == 0) continue;
      const QString text = item->property("text").toString();
      if (text.trimmed().isEmpty() || !effectivelyVisible(item)) continue;
      // Uses the size of the painted text, not of the item: a wide item with a short label would
      // otherwise seem to overlap its neighbours.
      const double width = item->property("contentWidth").toDouble();
      const double height = item->property("contentHeight").toDouble();
      // The effective alignment takes mirroring into account, so it is right for Arabic too. For
      // 80 pixels of text in a 200 pixel item, x is 120 when right-aligned, 60 when centred and 0
      // otherwise.
      const int align = item->property("effectiveHorizontalAlignment").toInt();
      const double x = align == Qt::AlignRight ? item->width() - width
                     : align == Qt::AlignHCenter ? (item->width() - width) / 2 : 0;
      // What is shown of it: parts scrolled out of view are cut away by design.
      const QRectF whole = item->mapRectToScene(QRectF(x, 0, width, std::min(height, item->height())));
      QRectF rect = whole;
      // Each clipping ancestor cuts the rectangle further, so what remains is the part a person
      // could see.
      for (QQuickItem* at = item->parentItem(); at; at = at->parentItem())
        if (at->clip()) rect = rect.intersected(at->mapRectToScene(at->boundingRect()));
      // Text scrolled fully out of view is left out. Losing more than one pixel of width marks a
      // sideways cut: 98 of 100 pixels does, 99.5 does not. Lost height is accepted because of
      // scrolling.
      if (!rect.isEmpty()) found.append({item, rect, text, rect.width() < whole.width() - 1});
    }
    return found;
  }
  // Opacity is not passed down in an item's own value, so each ancestor has to be asked. An
  // ancestor with no width also counts as hiding its contents.
  static bool effectivelyVisible(QQuickItem* item) {
    for (QQuickItem* at = item; at; at = at->parentItem())
      if (!at->isVisible() || at->opacity() == 0 || at->width() == 0) return false;
    return true;
  }

  static void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  static omvia_test::ProgramPlugins* plugins_;
  QTemporaryDir etc_;
  // The declaration order matters: the QML engine and strings are destroyed before the controller,
  // and the controller before the factory and store it was given.
  std::unique_ptr<omvia::app::Store> store_;
  std::unique_ptr<omvia_webrtc::PeerConnectionFactory> webrtc_;
  std::unique_ptr<omvia::app::ReceiverController> controller_;
  omvia::ui::OmviaStrings strings_;
  QQmlApplicationEngine qml_;
  QQuickWindow* window_ = nullptr;
};
omvia_test::ProgramPlugins* Window::plugins_ = nullptr;

TEST_F(Window, EveryPanelInEachLanguageFitsTheSmallestWindowWithoutClippedOrOverlappingText) {
  const QString artefacts = QStringLiteral(OMVIA_ARTEFACTS_DIR) + QStringLiteral("/window");
  QDir().mkpath(artefacts);
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ar"), QStringLiteral("ja")}) {
    setLanguage(language);
    resize(window_->minimumWidth(), window_->minimumHeight());
    for (const char* panel : {"rail_camera", "rail_image", "rail_effects", "rail_audio", "rail_connection", "rail_general"}) {
      QQuickItem* button = find(panel);
      ASSERT_NE(button, nullptr) << panel;
      // Pressing the open panel's button collapses it, so the click is skipped when the button's
      // name ends with the open panel's id, as "rail_image" does with "image".
      if (!QString(panel).endsWith(find("sidePanel")->property("panelId").toString()))
        QMetaObject::invokeMethod(button, "clicked");
      // Gives the side panel's animation time to end; measuring earlier would catch text at
      // passing positions.
      QTest::qWait(320);
      const QList<ShownText> texts = shownTexts();
      for (const ShownText& shown : texts) {
        const std::string where = (language + " " + panel + ": \"" + shown.text + "\"").toStdString();
        // Only text that wraps and has no elision must be complete. Text set to elide is meant to
        // be shortened when space runs out.
        if (shown.item->property("elide").toInt() == Qt::ElideNone && shown.item->property("wrapMode").toInt() != 0) {
          EXPECT_FALSE(shown.item->property("truncated").toBool()) << where;
        }
        // Allows one pixel on each side for rounding.
        EXPECT_TRUE(QRectF(0, 0, window_->width(), window_->height()).adjusted(-1, -1, 1, 1).contains(shown.rect))
            << where << " reaches outside the window";
        EXPECT_FALSE(shown.cutSideways) << where << " is cut at the side";
      }
      // Takes each pair once by starting b after a.
      for (int a = 0; a < texts.size(); ++a)
        for (int b = a + 1; b < texts.size(); ++b) {
          // Rectangles may touch by less than two pixels in one direction: a 40 by 1.5 overlap
          // passes, a 40 by 3 one fails.
          const QRectF overlap = texts[a].rect.intersected(texts[b].rect);
          EXPECT_TRUE(overlap.width() < 2 || overlap.height() < 2)
              << language.toStdString() << " " << panel << ": \"" << texts[a].text.toStdString() << "\" overlaps \""
              << texts[b].text.toStdString() << "\"";
        }
      // Two panels per language are saved; mid(5) drops "rail_", giving names such as
      // en_camera.png.
      if (QString(panel) == "rail_camera" || QString(panel) == "rail_general")
        window_->grabWindow().save(QStringLiteral("%1/%2_%3.png").arg(artefacts, language, QString(panel).mid(5)));
    }
  }
}

TEST_F(Window, RightToLeftLanguagesMirrorTheWindowButThePinReadsLikeTheQrCode) {
  setLanguage(QStringLiteral("ar"));
  resize(1280, 760);
  QQuickItem* rail = find("rail");
  QQuickItem* card = find("waitingCard");
  // Compares the rail's left edge with the middle of the window.
  EXPECT_LT(rail->mapToScene({0, 0}).x(), window_->width() / 2) << "the rail moves to the left";
  QQuickItem* pin = find("pin");
  ASSERT_NE(pin, nullptr);
  const QString shown = pin->property("text").toString();
  const QString digits = controller_->pin();
  // Lay the PIN's text out the way the window does, in a right-to-left paragraph.
  QTextLayout layout(shown, pin->property("font").value<QFont>());
  QTextOption option;
  // A right-to-left paragraph is the hard case: without direction marks in the text, the two digit
  // groups could swap places.
  option.setTextDirection(Qt::RightToLeft);
  layout.setTextOption(option);
  layout.beginLayout();
  // Lines can only be created between beginLayout and endLayout.
  layout.createLine();
  layout.endLayout();
  const QTextLine line = layout.lineAt(0);
  const int first = shown.indexOf(digits[0]);
  // Searches from the space onwards, so a digit repeated in the first group is not mistaken for
  // the fourth. For 123456 shown as "123 456", it finds the 4 after the space.
  const int fourth = shown.indexOf(digits.mid(3, 1), shown.indexOf(' '));
  EXPECT_LT(line.cursorToX(first), line.cursorToX(fourth)) << "the first three digits come first, on the left";
  // Removes everything but digits and spaces, such as invisible direction marks, and then checks
  // the order in the text itself, which the positions above do not cover.
  EXPECT_EQ(QString(shown).remove(QRegularExpression(QStringLiteral("[^0-9 ]"))), digits.left(3) + " " + digits.mid(3));
  (void)card;
}

// Uses the keyboard alone. The accessible names compared here are English, so the language is set
// first.
TEST_F(Window, TheKeyboardReachesEveryRailButtonOpensPanelsAndEscapeClosesThem) {
  setLanguage(QStringLiteral("en"));
  QQuickItem* sidePanel = find("sidePanel");
  QStringList reached;
  // Stops at "General" or after 80 presses, so a focus loop that never gets there cannot hang the
  // test. The other five names must therefore turn up before "General" does.
  for (int press = 0; press < 80 && !reached.contains("General"); ++press) {
    QTest::keyClick(window_, Qt::Key_Tab);
    if (QQuickItem* focused = window_->activeFocusItem())
      reached << QQmlProperty::read(focused, "Accessible.name", qmlContext(focused)).toString();
  }
  for (const char* name : {"Camera", "Image", "Effects", "Audio", "Connection", "General"})
    EXPECT_TRUE(reached.contains(name)) << name << " not in the Tab order: " << reached.join(", ").toStdString();

  // Tab to the image button and press it with Space, then Enter on the open one.
  for (int press = 0; press < 80; ++press) {
    QTest::keyClick(window_, Qt::Key_Tab);
    QQuickItem* focused = window_->activeFocusItem();
    if (focused && focused->objectName() == QLatin1String("rail_image")) break;
  }
  ASSERT_EQ(window_->activeFocusItem()->objectName(), "rail_image");
  QTest::keyClick(window_, Qt::Key_Space);
  EXPECT_EQ(sidePanel->property("panelId").toString(), "image");
  QTest::keyClick(window_, Qt::Key_Return);
  EXPECT_EQ(sidePanel->property("panelId").toString(), "") << "pressing the open panel's button collapses it";
  QTest::keyClick(window_, Qt::Key_Return);
  EXPECT_EQ(sidePanel->property("panelId").toString(), "image");
  QTest::keyClick(window_, Qt::Key_Escape);
  EXPECT_EQ(sidePanel->property("panelId").toString(), "") << "Escape closes the side panel";
}

TEST_F(Window, ThePreviewKeepsTheOutputShapeAtEveryWindowSize) {
  struct Size {
    int width, height;
  };
  QQuickItem* area = find("preview");
  QQuickItem* frame = find("previewFrame");
  ASSERT_TRUE(area && frame);
  for (const Size output : {Size{1280, 720}, Size{720, 1280}, Size{1080, 1080}}) {
    // Changes only width and height and keeps the user's other output settings. The wait inside
    // resize gives the window time to react.
    controller_->updateOutput(controller_->userOutput().copyWith({.width = output.width, .height = output.height}));
    for (const Size window : {Size{960, 640}, Size{1280, 760}, Size{1600, 1000}, Size{1000, 1000}, Size{1900, 700}}) {
      resize(window.width, window.height);
      const std::string label = std::to_string(output.width) + "x" + std::to_string(output.height) + " in " +
                                std::to_string(window.width) + "x" + std::to_string(window.height);
      const double aspect = static_cast<double>(output.width) / output.height;
      // The tolerance is about two pixels on the shorter side: for a 640 by 360 frame it is 2 /
      // 360, roughly 0.0056.
      EXPECT_NEAR(frame->width() / frame->height(), aspect, 2.0 / std::min(frame->width(), frame->height())) << label;
      EXPECT_LE(frame->width(), area->width() + 0.5) << label;
      EXPECT_LE(frame->height(), area->height() + 0.5) << label;
      // Together with the two limits above, this requires the largest frame that fits: it touches
      // the area's edges in at least one direction.
      EXPECT_TRUE(std::abs(frame->width() - area->width()) < 1 || std::abs(frame->height() - area->height()) < 1)
          << label << ": the preview fills the area in one direction";
      const QPointF centre = frame->mapToItem(area, QPointF(frame->width() / 2, frame->height() / 2));
      EXPECT_NEAR(centre.x(), area->width() / 2, 1) << label;
      EXPECT_NEAR(centre.y(), area->height() / 2, 1) << label;
    }
  }
}

// The home page offers the firewall fix by itself once a run, when the
// firewall keeps phones out; declining it leaves the offer to the panel.
TEST_F(Window, TheFirewallFixIsOfferedOnceWhenPhonesAreBlocked) {
  QObject* dialog = nullptr;
  // Searches the window's QObject children, since find() sees only items in the visual tree. If
  // several match, the last one is used.
  for (QObject* found : window_->findChildren<QObject*>(QStringLiteral("firewallOffer"))) dialog = found;
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->property("visible").toBool()) << "nothing is offered before the firewall was asked";
  bool checked = false;
  // The controller and flag are parameters, not captures: the lambda object is gone after this
  // statement while the coroutine may still be waiting, but parameters live on in its frame. Both
  // referenced objects outlive the wait below.
  [](omvia::app::ReceiverController& controller, bool& done) -> QCoro::Task<> {
    co_await controller.checkFirewall();
    done = true;
  }(*controller_, checked);
  // Runs the event loop while waiting, which the coroutine needs in order to finish.
  ASSERT_TRUE(QTest::qWaitFor([&] { return checked; }, 10000));
  ASSERT_TRUE(controller_->firewallBlocked());
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("visible").toBool(); }, 5000)) << "the fix is offered";
  QTest::keyClick(window_, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 5000)) << "Escape declines";
  // Still blocked at the next check: not offered a second time.
  checked = false;
  [](omvia::app::ReceiverController& controller, bool& done) -> QCoro::Task<> {
    co_await controller.checkFirewall();
    done = true;
  }(*controller_, checked);
  ASSERT_TRUE(QTest::qWaitFor([&] { return checked; }, 10000));
  // Lets any queued reaction to the second check run first; otherwise a repeated offer might
  // appear only after the expectation.
  QCoreApplication::processEvents();
  EXPECT_FALSE(dialog->property("visible").toBool());
}

}  // namespace
