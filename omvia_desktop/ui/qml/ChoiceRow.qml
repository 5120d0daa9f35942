import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A label over a segmented control: one segment per value of `values`,
// labelled by labelOf(value); the segment equal to `value` is selected (none
// when it is not among the values). Choosing a segment calls chosen(value);
// with `readOnly` the segments are disabled.
ColumnLayout {
    id: row
    property string label
    property var value
    property var values: []
    property var labelOf: v => String(v)
    property bool readOnly: false
    signal chosen(var value)

    spacing: 6

    OmviaText { Layout.fillWidth: true; text: row.label; role: "subhead"; wrapMode: Text.Wrap }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 30
        radius: 9
        color: Qt.rgba(1, 1, 1, 0.08)
        opacity: row.readOnly ? 0.5 : 1

        Row {
            anchors.fill: parent
            anchors.margins: 2
            Repeater {
                model: row.values
                AbstractButton {
                    id: segment
                    readonly property bool selected: modelData === row.value
                    width: parent.width / Math.max(1, row.values.length)
                    height: parent.height
                    enabled: !row.readOnly
                    focusPolicy: Qt.StrongFocus
                    activeFocusOnTab: true
                    onClicked: row.chosen(modelData)
                    Keys.onReturnPressed: row.chosen(modelData)
                    Keys.onEnterPressed: row.chosen(modelData)
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: row.labelOf(modelData)
                    Accessible.checkable: true
                    Accessible.checked: selected
                    Accessible.onPressAction: row.chosen(modelData)
                    background: Rectangle {
                        radius: 7
                        color: segment.selected ? Theme.accent : segment.hovered ? Theme.pressHighlight : "transparent"
                        border.width: segment.visualFocus ? 2 : 0
                        border.color: Theme.primaryText
                    }
                    contentItem: OmviaText {
                        text: row.labelOf(modelData)
                        role: "subhead"
                        font.weight: segment.selected ? 600 : 400
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        // A long word shrinks a little before it is cut.
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 9
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        leftPadding: 4
                        rightPadding: 4
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
