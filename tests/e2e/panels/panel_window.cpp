/*
 * Runs the receiver's controller and panels inside the test process and turns calls from a test
 * into key presses on real QML items. Native calls go from the controller through a recording
 * messenger, which notes them and passes them on to one engine shared by the whole program.
 * start() builds the store, controller and models, show() puts one panel in a new window on top of
 * them, and stop() takes everything down in the opposite direction. Controller work finishes on
 * the Qt event loop, so the methods that start it turn the loop until a flag or condition holds.
 * Items are found by objectName among the visible ones, so start() and show() must come before any
 * lookup or key press.
 */
#include "panel_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItemGrabResult>
#include <QTest>

#include "plugin_loader.h"
#include "icon_image_provider.h"
#include "notice_feed.h"
#include "qr_image_provider.h"
#include "receiver_peer_phone_sim.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace panels_test {

namespace {

// One engine for the whole test program: the plug-ins are loaded once, as in
// the program, and shut down when the tests end.
engine::Engine* sharedEngine() {
  // The lambda runs on the first call only, and later calls get the same pointer. The application
  // object must exist by then, because its folder is where the plug-ins are looked up.
  static engine::Engine* engine = [] {
    auto* created = new engine::Engine([](std::function<void()> task) {
      // Queues the engine's task for the application's thread. It runs when the event loop next
      // turns, so a test that blocks without processing events would hold it up.
      QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    });
    host::registerPlugins(*created, QCoreApplication::applicationDirPath(), host::knownPlugins());
    return created;
  }();
  return engine;
}

// The column is 352 wide with a padding of 14 on each side, which makes the default window width
// of 380. The panel name serves twice: "Camera" loads CameraPanel.qml, and in lower case it is the
// key of the title text.
const char* kHostQml = R"(
import QtQuick
import QtQuick.Controls
import ".."

ApplicationWindow {
    id: win
    property string panelName
    property bool dark: true
    visible: true
    color: Theme.background
    Component.onCompleted: Theme.dark = Qt.binding(() => win.dark)
    LayoutMirroring.enabled: strings.rightToLeft
    LayoutMirroring.childrenInherit: true

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        Column {
            width: scroller.availableWidth
            padding: 14
            spacing: 12
            PanelTitle { width: 352; text: strings.texts[win.panelName.toLowerCase()] }
            Loader {
                id: panel
                width: 352
                source: win.panelName + "Panel.qml"
            }
        }
    }
}
)";

// A hidden or fully transparent item ends the descent, so its children are left out as well. Class
// names are compared as text, which also accepts types derived from them.
void collectTexts(QQuickItem* item, std::vector<QQuickItem*>& out) {
  if (!item || !item->isVisible() || item->opacity() == 0) return;
  if (item->inherits("QQuickText") || item->inherits("QQuickTextInput")) out.push_back(item);
  for (QQuickItem* child : item->childItems()) collectTexts(child, out);
}

// Depth first, the item itself before its children, and the first visible match wins. A hidden
// item of the right name does not end the search.
QQuickItem* findIn(QQuickItem* item, const QString& name) {
  if (!item) return nullptr;
  if (item->objectName() == name && item->isVisible()) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findIn(child, name)) return found;
  }
  return nullptr;
}

}  // namespace

// QApplication keeps referring to argc and argv for as long as it lives, hence the statics. The
// graphics API has to be chosen before the first window exists. The organization and application
// names are the ones clearPreferences() in the panel tests uses.
void ensureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "panels_window_tests";
  static char* argv[] = {name, nullptr};
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  new QApplication(argc, argv);
  QCoreApplication::setOrganizationName("Omvia");
  QCoreApplication::setApplicationName("Omvia");
}

// The condition is tested before the clock, so one that already holds returns true without turning
// the event loop. Callers that need pending events handled call processEvents() themselves.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The application has to come first, since the shared engine needs it.
PanelWindow::PanelWindow() {
  ensureApplication();
  engine_.reset(sharedEngine());
  // Notes the call, then hands it unchanged to the real engine and returns that answer, so
  // recording does not alter what the pipeline does.
  recording_.setHandler(omvia::app::OmviaNative::channelName, [this](const engine::MethodCall& call) {
    calls.push_back(call);
    return engine_->messenger().invoke(omvia::app::OmviaNative::channelName, call);
  });
  native_ = std::make_unique<omvia::app::OmviaNative>(recording_);
}

// stop() may already have run; it then finds only null pointers and does nothing. The engine must
// be released, not deleted, or the next test would work on a dead one.
PanelWindow::~PanelWindow() {
  stop();
  (void)engine_.release();  // shared by every test
}

// The controller holds on to the store and the native channel, and the models to the controller,
// so they are made in this order. The short intervals keep the waits in the tests brief.
void PanelWindow::start() {
  store_ = omvia::app::Store::open();
  omvia::app::ReceiverController::Options options;
  options.pollInterval = std::chrono::milliseconds(100);
  options.saveDelay = std::chrono::milliseconds(50);
  options.peer.statsInterval = std::chrono::milliseconds(250);
  // The browser phone's page is a web page: its origin must be let in.
  options.server.allowedOrigins = {feedwire::testing::PhoneSim::kOrigin};
  controller_ = std::make_unique<omvia::app::ReceiverController>(*store_, *native_, *omvia_webrtc::registeredFactory(),
                                                                 nullptr, options);
  // The stored language choice drives the catalog, as in the program's window.
  QObject::connect(controller_.get(), &omvia::app::ReceiverController::changed, &strings_,
                   [this] { strings_.setLanguage(controller_->language().value_or(QString())); });
  // Sets the stored language once by hand, so the models are built with it without waiting for a
  // change signal.
  strings_.setLanguage(store_->language().value_or(QString()));
  models_ = std::make_unique<omvia_ui::PanelModels>(*controller_, *store_, strings_, link,
                                                    [](const QUrl&) {});
  bool started = false;
  // The coroutine gets what it needs as parameters, not captures: parameters live in its frame,
  // while the lambda object is gone at the end of this statement.
  [](PanelWindow* self, bool& done) -> QCoro::Task<> {
    co_await self->controller_->start();
    done = true;
  }(this, started);
  waitUntil([&] { return started; }, 20000);
}

// The window and the QML engine go first because their bindings refer to the models and the
// controller. The shutdown is a coroutine, so the loop must turn until it is done before the
// controller is destroyed.
void PanelWindow::stop() {
  closeWindow();
  qml_.reset();
  if (controller_) {
    bool done = false;
    [](omvia::app::ReceiverController* c, bool& finished) -> QCoro::Task<> {
      co_await c->shutdown();
      finished = true;
    }(controller_.get(), done);
    waitUntil([&] { return done; }, 20000);
  }
  models_.reset();
  controller_.reset();
  store_.reset();
}

// The window goes the way a closed window goes: after the event loop has
// finished with it, so no animation or transition still runs on its items.
void PanelWindow::closeWindow() {
  if (!window_) return;
  window_->close();
  window_->deleteLater();
  window_ = nullptr;
  // A plain processEvents() does not carry out deleteLater() here, so the deferred deletions are
  // sent explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// Each call makes a new window, but the QML engine stays until stop(). The image providers and the
// notice feed are therefore set up once, and a second show() does not record a notice twice.
void PanelWindow::show(const QString& panel, int width, int height) {
  closeWindow();
  if (!qml_) {
    qml_ = std::make_unique<QQmlEngine>();
    qml_->addImageProvider("qr", new omvia_ui::QrImageProvider);
    qml_->addImageProvider("icon", new omvia_ui::IconImageProvider);
    qml_->rootContext()->setContextProperty("strings", &strings_);
    qml_->rootContext()->setContextProperty("panels", models_.get());
    // The QML engine is the feed's parent, so the feed is deleted with it in stop().
    auto* feed = new omvia_ui::NoticeFeed(*controller_, strings_, qml_.get());
    QObject::connect(feed, &omvia_ui::NoticeFeed::notice, feed,
                     [this](const QString& text, bool error) { notices.emplace_back(text, error); });
    qml_->rootContext()->setContextProperty("noticeFeed", feed);
  }
  QQmlComponent component(qml_.get());
  // The text is compiled as if it lay in the panels' resource folder, so that its import of ".."
  // and the relative panel file names resolve.
  component.setData(kHostQml, QUrl("qrc:/omvia/ui/qml/panels/PanelTestHost.qml"));
  QObject* created = component.createWithInitialProperties({{"panelName", panel}, {"width", width}, {"height", height}});
  // A QML error ends the whole test program with its message, as no later step could run without a
  // window.
  if (!created) qFatal("%s", qPrintable(component.errorString()));
  window_ = qobject_cast<QQuickWindow*>(created);
  waitUntil([&] { return window_->isExposed(); }, 5000);
  QCoreApplication::processEvents();
}

void PanelWindow::setDark(bool dark) {
  window_->setProperty("dark", dark);
  QCoreApplication::processEvents();
}

// Waits for two things: the controller has finished, and the catalog has followed its change
// signal. The code must therefore be one that catalogKey() can report.
void PanelWindow::setLanguage(const QString& code) {
  bool done = false;
  [](omvia::app::ReceiverController* c, QString language, bool& finished) -> QCoro::Task<> {
    co_await c->setLanguage(language);
    finished = true;
  }(controller_.get(), code, done);
  waitUntil([&] { return done && strings_.catalogKey() == code; });
  QCoreApplication::processEvents();
}

// Each name is looked up beneath the match of the one before, so "zoom/slider" finds the slider of
// the zoom row and not that of another row. The search starts above the content item if that has a
// parent, to take in what lies beside it.
QQuickItem* PanelWindow::find(const QString& path) const {
  if (!window_) return nullptr;
  QQuickItem* item = window_->contentItem()->parentItem() ? window_->contentItem()->parentItem() : window_->contentItem();
  for (const QString& name : path.split('/')) {
    item = findIn(item, name);
    if (!item) return nullptr;
  }
  return item;
}

std::vector<QQuickItem*> PanelWindow::texts() const {
  std::vector<QQuickItem*> out;
  QQuickItem* root = window_->contentItem()->parentItem() ? window_->contentItem()->parentItem() : window_->contentItem();
  collectTexts(root, out);
  return out;
}

// Input fields count too, so a value being typed appears in the list.
QStringList PanelWindow::visibleTexts() const {
  QStringList list;
  for (QQuickItem* item : texts()) {
    const QString text = item->property("text").toString();
    if (!text.isEmpty()) list << text;
  }
  return list;
}

// With a null item the key goes to whatever has the focus.
void PanelWindow::key(QQuickItem* item, Qt::Key key) {
  if (item) item->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window_, key);
  QCoreApplication::processEvents();
}

void PanelWindow::type(const QString& text) {
  for (const QChar c : text) QTest::keyClick(window_, c.toLatin1());
  QCoreApplication::processEvents();
}

// Searches the found item for a part named "switch" and presses that instead, so a test can name
// just the row. True means the key was sent, not that the control reacted.
bool PanelWindow::press(const QString& path) {
  QQuickItem* item = find(path);
  if (!item) return false;
  if (QQuickItem* toggle = findIn(item, "switch")) item = toggle;
  key(item, Qt::Key_Space);
  return true;
}

// Finds the option's position in the row's model and presses the visible button at that position,
// so buttons must stand in the order of the options. Keys are compared as text, which lets a
// number match its written form.
bool PanelWindow::pressChoice(const QString& rowId, const QVariant& key) {
  QQuickItem* row = find(rowId);
  if (!row) return false;
  const QVariantList options = row->property("row").toMap().value("options").toList();
  int index = -1;
  for (int i = 0; i < options.size(); ++i) {
    if (options[i].toMap().value("key").toString() == key.toString()) index = i;
  }
  std::vector<QQuickItem*> segments;
  std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
    if (item->inherits("QQuickAbstractButton") && item->isVisible()) segments.push_back(item);
    for (QQuickItem* child : item->childItems()) collect(child);
  };
  collect(row);
  if (index < 0 || index >= int(segments.size())) return false;
  this->key(segments[index], Qt::Key_Space);
  return true;
}

bool PanelWindow::typeSliderValue(const QString& rowId, const QString& value) {
  QQuickItem* slider = find(rowId + "/slider");
  if (!slider) return false;
  key(slider, Qt::Key_Return);  // opens the read-out for typing
  QQuickItem* field = find(rowId + "/typed");
  if (!field || !field->hasActiveFocus()) return false;
  // Selects the old value, so that the typed text replaces it instead of being added to it.
  QTest::keyClick(window_, Qt::Key_A, Qt::KeyboardModifiers(Qt::ControlModifier));
  type(value);
  QTest::keyClick(window_, Qt::Key_Return);
  QCoreApplication::processEvents();
  return true;
}

bool PanelWindow::choose(const QString& rowId, const QVariant& key) {
  // A choice that changes the panel's sections (the language) rebuilds the
  // drop-down itself.
  QPointer<QQuickItem> box = find(rowId + "/dropdown");
  if (!box) return false;
  const QVariantList options = box->property("model").toList();
  int target = -1;
  // Keys are compared as text, so the number 16000 also finds the key "16000".
  for (int i = 0; i < options.size(); ++i) {
    if (options[i].toMap().value("key").toString() == key.toString()) target = i;
  }
  if (target < 0) return false;
  // Opened with Space, the menu's item picked with the arrows and Enter.
  box->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window_, Qt::Key_Space);
  QCoreApplication::processEvents();
  // Moves one item at a time towards the target: from 0 to 2 takes two Down presses. The limit of
  // 64 ends the loop if the highlight never gets there, and the pointer turns null if the box is
  // deleted on the way.
  for (int guard = 0; guard < 64 && box && box->property("highlightedIndex").toInt() != target; ++guard) {
    const int current = box->property("highlightedIndex").toInt();
    QTest::keyClick(window_, current < target ? Qt::Key_Down : Qt::Key_Up);
    QCoreApplication::processEvents();
  }
  if (box) QTest::keyClick(window_, Qt::Key_Return);
  waitUntil([&] { return !box || box->property("currentIndex").toInt() == target; }, 2000);
  if (!box) box = find(rowId + "/dropdown");
  // Checks the box that exists now, which after a rebuild is a new one, so true means the choice
  // really shows.
  return box && box->property("currentIndex").toInt() == target;
}

void PanelWindow::grab(const QString& fileName) {
  QCoreApplication::processEvents();
  const QImage image = window_->grabWindow();
  QDir().mkpath(QFileInfo(fileName).path());
  image.save(fileName);
}

// Searches from the end, so the latest call wins. The list is not emptied by stop(), so it can
// hold calls from before a restart.
std::optional<engine::Value> PanelWindow::last(const std::string& method) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (it->method == method) return it->arguments;
  }
  return std::nullopt;
}

std::optional<std::array<int, 3>> PanelWindow::previewCentre() {
  std::optional<std::array<int, 3>> centre;
  engine_->textures().readFrame(controller_->previewTextureId(), [&](const engine::PixelBuffer& pixels) {
    if (pixels.width == 0 || pixels.height == 0) return;
    // Four bytes per pixel, rows without padding. In a 1280x720 frame the centre is pixel 360 *
    // 1280 + 640 = 461440, at byte 1845760. The fourth byte is left out of the result.
    const uint8_t* p = pixels.buffer + (pixels.height / 2 * pixels.width + pixels.width / 2) * 4;
    centre = std::array<int, 3>{p[0], p[1], p[2]};
  });
  return centre;
}

}  // namespace panels_test
