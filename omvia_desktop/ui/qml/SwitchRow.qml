import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A title (and optional subtitle) with a switch. Clicking the text or the
// switch, Space, Enter and the accessible toggle all call toggled(!value);
// the switch shows `value` and never changes by itself.
Control {
    id: row
    property string title
    property string subtitle
    property bool value: false
    signal toggled(bool value)

    implicitHeight: Math.max(36, layout.implicitHeight + topPadding + bottomPadding)
    leftPadding: 16
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6

    contentItem: RowLayout {
        id: layout
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            OmviaText { Layout.fillWidth: true; text: row.title; wrapMode: Text.Wrap; Accessible.ignored: true }
            OmviaText {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                role: "footnote"
                secondary: true
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
            TapHandler { onTapped: row.toggled(!row.value) }
        }
        Switch {
            id: toggle
            objectName: "switch"
            checkable: false
            checked: row.value
            focusPolicy: Qt.StrongFocus
            activeFocusOnTab: true
            onClicked: row.toggled(!row.value)
            Keys.onReturnPressed: row.toggled(!row.value)
            Keys.onEnterPressed: row.toggled(!row.value)
            Accessible.role: Accessible.CheckBox
            Accessible.name: row.title
            Accessible.checkable: true
            Accessible.checked: row.value
            Accessible.onPressAction: row.toggled(!row.value)
            Accessible.onToggleAction: row.toggled(!row.value)
            indicator: Rectangle {
                implicitWidth: 40
                implicitHeight: 24
                x: toggle.leftPadding
                y: toggle.topPadding + (toggle.availableHeight - height) / 2
                radius: height / 2
                color: toggle.checked ? Theme.accent : Qt.rgba(0.47, 0.47, 0.5, 0.32)
                border.width: toggle.visualFocus ? 2 : 0
                border.color: Theme.primaryText
                Behavior on color { ColorAnimation { duration: Theme.animation } }
                Rectangle {
                    width: 20
                    height: 20
                    radius: 10
                    y: 2
                    x: toggle.checked !== LayoutMirroring.enabled ? parent.width - width - 2 : 2
                    color: "white"
                    Behavior on x { NumberAnimation { duration: Theme.animation; easing.type: Easing.OutCubic } }
                }
            }
        }
    }
}
