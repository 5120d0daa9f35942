// The shared rows and glass controls, created from their QML files and driven
// with keys, the pointer and accessibility actions.
#include <gtest/gtest.h>

#include <QAccessibleActionInterface>
#include <QQmlProperty>
#include <QTest>

#include "qml_fixture.h"

namespace {

using omvia_ui::testing::QmlFixture;

QVariant property(QQuickItem* item, const char* name) { return item ? item->property(name) : QVariant(); }

// One counter on the root item counts every route, and each expectation is the running total after
// one more of them. A route that fires twice or not at all is therefore caught at its own step: 1,
// 2, 3, then 4.
TEST(GlassButton, SpaceEnterClickAndAccessiblePressEachCallTheActionOnce) {
  QmlFixture qml;
  QQuickItem* root = qml.create(R"(
    Item {
      property int presses: 0
      OmviaGlassButton { objectName: "button"; iconName: "camera"; tooltip: "Snapshot"; onClicked: parent.presses++ }
    })");
  ASSERT_NE(root, nullptr) << qml.errors().toStdString();
  QQuickItem* button = qml.find("button");
  qml.press(button, Qt::Key_Space);
  EXPECT_EQ(root->property("presses").toInt(), 1) << "Space";
  qml.press(button, Qt::Key_Return);
  EXPECT_EQ(root->property("presses").toInt(), 2) << "Enter";
  // mouseClick takes window coordinates, so the button's own point (22, 22) has to be mapped to
  // the scene first.
  QTest::mouseClick(&qml.window(), Qt::LeftButton, {}, button->mapToScene({22, 22}).toPoint());
  EXPECT_EQ(root->property("presses").toInt(), 3) << "click";
  ASSERT_TRUE(qml.accessibleAction(button, QAccessibleActionInterface::pressAction()));
  EXPECT_EQ(root->property("presses").toInt(), 4) << "accessible press";
  // The button shows only an icon, so its accessible name has to come from the tooltip.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), "Snapshot");
}

// The four cases cover each combination of the two flags. Danger turns the tint red only together
// with selected; alone it leaves the button white.
TEST(GlassButton, ColourFollowsSelectionAndDanger) {
  struct Case { bool selected, danger; const char* colour; };
  for (const Case& c : {Case{false, false, "#ffffff"}, Case{true, false, "#0a84ff"}, Case{true, true, "#ff453a"},
                        Case{false, true, "#ffffff"}}) {
    QmlFixture qml;
    QQuickItem* button = qml.create(QStringLiteral("OmviaGlassButton { iconName: \"record\"; selected: %1; danger: %2 }")
                                        .arg(c.selected ? "true" : "false", c.danger ? "true" : "false").toUtf8());
    ASSERT_NE(button, nullptr) << qml.errors().toStdString();
    // QColor::name() yields lower-case #rrggbb without alpha, so only the hue is compared here,
    // not the opacity.
    EXPECT_EQ(button->property("tint").value<QColor>().name(), c.colour) << c.selected << c.danger;
  }
}

TEST(GlassSurfaces, ReducedTransparencyDrawsEveryGlassControlOpaque) {
  QmlFixture qml;
  QQuickItem* root = qml.create(R"(
    Column {
      function reduce(on) { OmviaGlass.reduceTransparency = on }
      OmviaGlassPanel { objectName: "panel"; contentItem: Item { implicitWidth: 10; implicitHeight: 10 } }
      OmviaGlassBar { objectName: "bar"; OmviaGlassButton { iconName: "mic" } }
      OmviaGlassButton { objectName: "button"; iconName: "mic" }
    })");
  ASSERT_NE(root, nullptr) << qml.errors().toStdString();
  const QColor surface("#1c1c1e");
  // Looks up a control by objectName and reads the colour of its background item. The name must
  // exist in the scene, because the found item is used without a null check.
  auto background = [&](const char* name) {
    return qvariant_cast<QQuickItem*>(qml.find(name)->property("background"))->property("color").value<QColor>();
  };
  // Checked before the switch, as otherwise the second loop could pass on controls that were
  // opaque all along. QColor equality includes alpha, so a translucent tint of the same colour
  // counts as different.
  for (const char* name : {"panel", "bar", "button"}) EXPECT_NE(background(name), surface) << name;
  // A QML function with untyped parameters takes QVariant arguments, so the bool must be wrapped
  // for invokeMethod to find it.
  QMetaObject::invokeMethod(root, "reduce", Q_ARG(QVariant, true));
  for (const char* name : {"panel", "bar", "button"}) EXPECT_EQ(background(name), surface) << name;
  // The flag lives on OmviaGlass, not on the created items, so it is put back. The checks above
  // are EXPECTs and do not return early, so a wrong colour still reaches this line.
  QMetaObject::invokeMethod(root, "reduce", Q_ARG(QVariant, false));
}

TEST(GlassBar, ScrollsSidewaysOnlyWhenNarrowerThanItsControls) {
  QmlFixture qml;
  QQuickItem* bar = qml.create(R"(
    OmviaGlassBar {
      Repeater { model: 9; OmviaGlassButton { iconName: "mic"; size: 44 } }
    })");
  ASSERT_NE(bar, nullptr) << qml.errors().toStdString();
  auto* flick = qvariant_cast<QQuickItem*>(bar->property("contentItem"));
  // Nine buttons of 44, eight gaps of 8 and 12 more: 396 + 64 + 12 = 472. At that width all
  // controls fit, so there is nothing to scroll.
  EXPECT_DOUBLE_EQ(bar->implicitWidth(), 9 * 44 + 8 * 8 + 12);
  EXPECT_FALSE(flick->property("interactive").toBool());
  bar->setProperty("maximumWidth", 200);
  // The maximum has just cut the implicit width from 472 to 200; this makes it the bar's actual
  // width too, which leaves the controls wider than the room they have.
  bar->setWidth(bar->implicitWidth());
  EXPECT_DOUBLE_EQ(bar->implicitWidth(), 200);
  EXPECT_TRUE(flick->property("interactive").toBool());
}

// Follows the shown value through its sources in order: the outside value clamped to the range,
// the pointer during a drag, the dragged value after release, and then the next outside value.
TEST(SliderRow, ShowsTheClampedValueAndFollowsThePointerDuringADrag) {
  QmlFixture qml;
  QQuickItem* row = qml.create(R"(
    SliderRow {
      width: 300
      label: "Zoom"; value: 12; from: 1; to: 8
      format: v => v.toFixed(1) + "x"
      property var sent: []
      onMoved: v => sent.push(v)
    })");
  ASSERT_NE(row, nullptr) << qml.errors().toStdString();
  // 12 lies above the range 1 to 8, so 8 is shown, and the format function gets the clamped number
  // as well: "8.0x".
  EXPECT_DOUBLE_EQ(row->property("shown").toDouble(), 8);
  EXPECT_EQ(qml.find("readout")->property("text").toString(), "8.0x");

  // Drag: press in the middle, move; an outside value arriving meanwhile does not win.
  QQuickItem* track = qml.find("slider");
  ASSERT_NE(track, nullptr);
  const QPointF middle = track->mapToScene({track->width() / 2, track->height() / 2});
  QTest::mousePress(&qml.window(), Qt::LeftButton, {}, middle.toPoint());
  QTest::mouseMove(&qml.window(), (middle + QPointF(30, 0)).toPoint());
  const double dragged = row->property("shown").toDouble();
  // The middle of the track stands for (1 + 8) / 2 = 4.5, so 30 pixels to its right must give
  // more. Staying below 8 proves that the drag replaced the value shown at the start.
  EXPECT_GT(dragged, 4.5);
  EXPECT_LT(dragged, 8);
  EXPECT_FALSE(row->property("sent").toList().isEmpty());
  // What the listener heard last equals what the row shows, so the two cannot drift apart during a
  // drag.
  EXPECT_DOUBLE_EQ(row->property("sent").toList().last().toDouble(), dragged);
  // The dragged value is above 4.5, so neither 2.0 here nor 3.0 below can be mistaken for it.
  row->setProperty("value", 2.0);
  EXPECT_DOUBLE_EQ(row->property("shown").toDouble(), dragged) << "the pointer wins during a drag";
  QTest::mouseRelease(&qml.window(), Qt::LeftButton, {}, (middle + QPointF(30, 0)).toPoint());
  EXPECT_DOUBLE_EQ(row->property("shown").toDouble(), dragged) << "the local value stays after the drag";
  // It differs from the 2.0 already stored: writing the same number again would be no property
  // change, and the row would not notice it.
  row->setProperty("value", 3.0);
  EXPECT_DOUBLE_EQ(row->property("shown").toDouble(), 3.0) << "the next outside value replaces it";
}

TEST(DropdownRow, AValueOutsideTheItemsShowsNothingAndStillOffersAll) {
  QmlFixture qml;
  QQuickItem* row = qml.create(R"(
    DropdownRow {
      width: 352
      label: "Sample rate"
      value: "96000"
      items: [{ key: "44100", text: "44.1 kHz" }, { key: "48000", text: "48 kHz" }]
      property var picked: null
      onChosen: key => picked = key
    })");
  ASSERT_NE(row, nullptr) << qml.errors().toStdString();
  QQuickItem* box = qml.find("dropdown");
  ASSERT_NE(box, nullptr);
  // An unknown key leaves the text empty instead of falling back to the first item, which would
  // claim a setting that is not in force.
  EXPECT_EQ(box->property("displayText").toString(), "");
  EXPECT_EQ(box->property("count").toInt(), 2);
  row->setProperty("value", "48000");
  EXPECT_EQ(box->property("displayText").toString(), "48 kHz");
  // Emitting the signal with index 0 stands for a pick by the user without opening the popup; the
  // row turns the index into the key "44100".
  QMetaObject::invokeMethod(box, "activated", Q_ARG(int, 0));
  EXPECT_EQ(row->property("picked").toString(), "44100");
  EXPECT_EQ(box->property("displayText").toString(), "48 kHz") << "the row shows what it is given, not the pick";
}

// The handler only records the requests and never writes value back, so value stays true and each
// request is false. A switch that flipped itself would ask for false, true, false.
TEST(SwitchRow, ClickKeysAndAccessibleToggleAskForTheInverseWithoutFlippingItself) {
  QmlFixture qml;
  QQuickItem* row = qml.create(R"(
    SwitchRow {
      width: 352
      title: "Require PIN"
      value: true
      property var asked: []
      onToggled: v => asked.push(v)
    })");
  ASSERT_NE(row, nullptr) << qml.errors().toStdString();
  QQuickItem* toggle = qml.find("switch");
  ASSERT_NE(toggle, nullptr);
  qml.press(toggle, Qt::Key_Space);
  qml.press(toggle, Qt::Key_Return);
  ASSERT_TRUE(qml.accessibleAction(toggle, QAccessibleActionInterface::toggleAction()));
  const QVariantList asked = row->property("asked").toList();
  EXPECT_EQ(asked, (QVariantList{false, false, false}));
  EXPECT_TRUE(toggle->property("checked").toBool());
}

TEST(NoticeBar, ASecondNoticeReplacesTheFirstAtOnce) {
  QmlFixture qml;
  QQuickItem* host = qml.create("NoticeBar { width: 800; height: 600 }");
  ASSERT_NE(host, nullptr) << qml.errors().toStdString();
  // The two calls follow each other without waiting, so the second arrives while the first notice
  // is still current.
  QMetaObject::invokeMethod(host, "show", Q_ARG(QVariant, "Connected to Pixel"), Q_ARG(QVariant, false));
  QMetaObject::invokeMethod(host, "show", Q_ARG(QVariant, "Wrong PIN"), Q_ARG(QVariant, true));
  QQuickItem* bar = qml.find("noticeBar");
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(host->property("text").toString(), "Wrong PIN");
  // The red comes from the second call's error flag, so the colour is replaced along with the
  // text.
  EXPECT_EQ(bar->property("color").value<QColor>().name(), "#ff453a");
  // The host is 800 wide, yet the bar keeps to its own limit of 420.
  EXPECT_LE(bar->width(), 420);
}

}  // namespace
