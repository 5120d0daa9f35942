import QtQuick
import QtQuick.Controls

// A round glass button with an icon, or a pill when it has a label. Accent
// when selected (error colour with `danger`). Space, Enter and the
// accessible press action all do what a click does.
AbstractButton {
    id: button
    property string iconName
    property string label
    property string tooltip
    property bool selected: false
    property bool danger: false
    property real size: 44

    readonly property color tint: selected ? (danger ? Theme.error : Theme.accent) : Theme.primaryText

    implicitHeight: size
    implicitWidth: label.length > 0 ? Math.max(size, content.implicitWidth + size * 0.6) : size
    focusPolicy: Qt.StrongFocus
    activeFocusOnTab: true
    hoverEnabled: true
    scale: pressed && OmviaGlass.opaque ? 0.96 : 1
    opacity: pressed && OmviaGlass.opaque ? 0.8 : 1
    Behavior on scale { NumberAnimation { duration: Theme.animation } }
    Behavior on opacity { NumberAnimation { duration: Theme.animation } }

    Accessible.role: Accessible.Button
    Accessible.name: tooltip.length > 0 ? tooltip : label
    Accessible.checkable: false
    Accessible.onPressAction: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    ToolTip.visible: hovered && tooltip.length > 0
    ToolTip.delay: Theme.tooltipDelay
    ToolTip.text: tooltip

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            OmviaIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: button.iconName
                size: Math.round(button.size * 0.45)
                color: button.tint
            }
            OmviaText {
                visible: button.label.length > 0
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                role: "subhead"
                font.weight: 600
                color: button.tint
                Accessible.ignored: true
            }
        }
    }

    background: GlassSurface {
        cornerRadius: 999
        color: OmviaGlass.opaque ? Theme.surface
             : button.selected ? Qt.rgba(1, 1, 1, button.pressed ? 0.30 : 0.22)
             : Qt.rgba(1, 1, 1, button.pressed ? 0.18 : button.hovered ? 0.12 : 0.06)
        Rectangle {
            visible: button.visualFocus
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.accent
        }
    }
}
