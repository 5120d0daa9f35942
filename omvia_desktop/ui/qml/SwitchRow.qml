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
        }
    }
}
