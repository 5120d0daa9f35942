// Builds QML snippets beside the window's own files (so they use the shared
// controls by name) in an off-screen window, and drives them with keys and
// accessibility actions as a person or a screen reader would.
#pragma once

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

namespace omvia_ui::testing {

// Checks that the test program's main made the application object.
void ensureGuiApplication();

// Constructed before the fixture's engine: the application must exist first.
struct GuiApplicationGuard {
  GuiApplicationGuard() { ensureGuiApplication(); }
};

class QmlFixture {
 public:
  QmlFixture();
  ~QmlFixture();

  QQmlEngine& engine() { return engine_; }
  // Creates `source` (a QML document without imports; QtQuick, Controls and
  // Layouts are imported) as the content of a shown 800×600 window. Null,
  // with the errors in `errors()`, when it does not load.
  QQuickItem* create(const QByteArray& source);
  QString errors() const { return errors_; }
  QQuickWindow& window() { return *window_; }

  // The first item below the root with this objectName.
  QQuickItem* find(const QString& objectName) const;
  // Focuses the item and sends one key press and release to it.
  void press(QQuickItem* item, Qt::Key key);
  // Runs the item's accessible action (QAccessibleActionInterface names).
  bool accessibleAction(QQuickItem* item, const QString& action);

 private:
  GuiApplicationGuard application_;
  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QObject> root_;
  QString errors_;
};

}  // namespace omvia_ui::testing
