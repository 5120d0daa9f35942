import QtQuick
import QtQuick.Controls

// A colour circle, 28 across, with an accent ring when selected.
AbstractButton {
    id: swatch
    property color swatchColor
    property bool selected: false
    property string name

    width: 28
    height: 28
    focusPolicy: Qt.StrongFocus
    activeFocusOnTab: true
    Keys.onReturnPressed: swatch.clicked()
    Keys.onEnterPressed: swatch.clicked()
    Accessible.role: Accessible.RadioButton
    Accessible.name: name.length > 0 ? name : String(swatchColor)
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: swatch.clicked()

    background: Rectangle {
        radius: width / 2
        color: Qt.rgba(swatch.swatchColor.r, swatch.swatchColor.g, swatch.swatchColor.b, 1)
        border.width: swatch.selected ? 3 : 1
        border.color: swatch.selected ? Theme.accent : Qt.rgba(1, 1, 1, 0.24)
        Behavior on border.width { NumberAnimation { duration: Theme.animation } }
        Behavior on border.color { ColorAnimation { duration: Theme.animation } }
        Rectangle {
            visible: swatch.visualFocus
            anchors.fill: parent
            anchors.margins: -4
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.primaryText
        }
    }
}
