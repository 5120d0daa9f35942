/*
 * Loads one QML snippet at a time into a single shown window, so that find(), press() and
 * accessibleAction() can work on it. Engine and window live as long as the fixture, while create()
 * swaps the content; after a failed load there is no root, and find() returns null.
 */
#include "qml_fixture.h"

#include <QGuiApplication>
#include <QTest>

#include "icon_image_provider.h"

namespace omvia_ui::testing {

void ensureGuiApplication() {
  // The test's main (qt_gui_test_main.cpp) holds it for the whole run.
  Q_ASSERT(qobject_cast<QGuiApplication*>(QCoreApplication::instance()));
}

QmlFixture::QmlFixture() {
  engine_.addImageProvider(QStringLiteral("icon"), new IconImageProvider);
  window_ = std::make_unique<QQuickWindow>();
  window_->resize(800, 600);
  window_->show();
}

// Drops the content while the window and engine it depends on still exist.
QmlFixture::~QmlFixture() { root_.reset(); }

QQuickItem* QmlFixture::create(const QByteArray& source) {
  QQmlComponent component(&engine_);
  component.setData("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\n" + source,
                    QUrl(QStringLiteral("qrc:/omvia/ui/qml/FixtureContent.qml")));
  // The new root is made before reset() deletes the old one; item pointers from an earlier
  // create() end here.
  root_.reset(component.create());
  errors_ = component.errorString();
  auto* item = qobject_cast<QQuickItem*>(root_.get());
  if (!item) return nullptr;
  item->setParentItem(window_->contentItem());
  QTest::qWaitFor([&] { return window_->isExposed(); }, 2000);
  return item;
}

QQuickItem* QmlFixture::find(const QString& objectName) const {
  if (root_ && root_->objectName() == objectName) return qobject_cast<QQuickItem*>(root_.get());
  return root_ ? root_->findChild<QQuickItem*>(objectName) : nullptr;
}

void QmlFixture::press(QQuickItem* item, Qt::Key key) {
  item->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window_.get(), key);
}

bool QmlFixture::accessibleAction(QQuickItem* item, const QString& action) {
  QAccessible::setActive(true);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
  if (!accessible || !accessible->actionInterface()) return false;
  if (!accessible->actionInterface()->actionNames().contains(action)) return false;
  accessible->actionInterface()->doAction(action);
  return true;
}

}  // namespace omvia_ui::testing
