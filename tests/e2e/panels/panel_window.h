// The side panels in a real window for whole-program tests: the receiver's
// controller on the real native video plug-in and WebRTC module (loaded from
// the program's folder as the program loads them), the panels' models and
// their QML in a window a test drives with the keyboard, as a person would.
//
// The native channel passes through a recorder, so a test sees exactly what
// the pipeline was asked to do, and the pipeline's preview shows what it did.
#pragma once

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/plugin_registrar.h"
#include "native/omvia_native.h"
#include "omvia_strings.h"
#include "panel_models.h"
#include "receiver_controller.h"
#include "store.h"

namespace panels_test {

// The test program's application object, created once.
void ensureApplication();

// Runs the event loop until `done` holds, at most `timeoutMs`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

class PanelWindow {
 public:
  PanelWindow();
  ~PanelWindow();

  // Starts the controller on the current preferences (a second start after
  // stop() reads them again, as a restart of the program would).
  void start();
  // Shuts the controller down and drops the window and models.
  void stop();

  // Shows one panel ("Connection", "Camera", "Image", "Effects", "Audio",
  // "General") in a window of that size.
  void show(const QString& panel, int width = 380, int height = 900);
  void setDark(bool dark);
  // The stored language, as the language menu sets it.
  void setLanguage(const QString& code);

  // A shown item by objectName: a row by its row id, a trailing button by
  // its own id; "row/part" finds a part of a row ("zoom/slider").
  QQuickItem* find(const QString& path) const;
  // Every visible text item of the window, the open dialogs included.
  std::vector<QQuickItem*> texts() const;
  QStringList visibleTexts() const;

  // Keyboard: gives the item focus and presses keys / types text.
  void key(QQuickItem* item, Qt::Key key);
  void type(const QString& text);  // printable ASCII
  // Presses a control with Space: a row's switch, a tappable row, a trailing
  // button, or a part ("filterLook/chip:invert", "bgColor/swatch2").
  bool press(const QString& path);
  // Presses the segment of a choice row that stands for `key`.
  bool pressChoice(const QString& rowId, const QVariant& key);
  // Types a value into a slider's read-out field.
  bool typeSliderValue(const QString& rowId, const QString& value);
  // Chooses a drop-down item by its key.
  bool choose(const QString& rowId, const QVariant& key);
  void grab(const QString& fileName);

  omvia::app::ReceiverController& controller() { return *controller_; }
  omvia::app::Store& store() { return *store_; }
  omvia_ui::PanelModels& models() { return *models_; }
  omvia::ui::OmviaStrings& strings() { return strings_; }
  engine::Engine& engine() { return *engine_; }
  QQuickWindow* window() const { return window_; }

  // The firewall and USB bridge the connection panel sees; set before start().
  omvia_ui::LinkFacilities link;
  // The message bars the window was asked to show: text and error flag.
  std::vector<std::pair<QString, bool>> notices;

  // The native calls made, and the arguments of the last call of a method.
  std::vector<engine::MethodCall> calls;
  std::optional<engine::Value> last(const std::string& method) const;
  // The centre pixel of the pipeline's preview (red, green, blue), if any.
  std::optional<std::array<int, 3>> previewCentre();

 private:
  void closeWindow();

  std::unique_ptr<engine::Engine> engine_;
  engine::Messenger recording_;
  std::unique_ptr<omvia::app::OmviaNative> native_;
  std::unique_ptr<omvia::app::Store> store_;
  std::unique_ptr<omvia::app::ReceiverController> controller_;
  omvia::ui::OmviaStrings strings_;
  std::unique_ptr<omvia_ui::PanelModels> models_;
  std::unique_ptr<QQmlEngine> qml_;
  QQuickWindow* window_ = nullptr;
};

}  // namespace panels_test
