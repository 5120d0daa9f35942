import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A label with the value read-out over a slider from `from` to `to`
// (`divisions` steps, continuous when 0). Moving it calls moved(value) on
// every step; while dragging, the pointer wins over a new `value` from
// outside, and after the drag the next different `value` shows at once.
ColumnLayout {
    id: row
    property string label
    property real value
    property real from: 0
    property real to: 1
    property int divisions: 0
    property var format: null
    property bool active: true
    signal moved(real value)

    property var localValue: undefined
    property bool dragging: false
    readonly property real shown: Math.min(to, Math.max(from, localValue !== undefined ? localValue : value))

    onValueChanged: if (!dragging) localValue = undefined
    spacing: 2

    Item {
        Layout.fillWidth: true
        implicitHeight: Math.max(labelText.implicitHeight, readout.implicitHeight)
        OmviaText {
            id: labelText
            anchors.left: parent.left
            anchors.right: readout.left
            anchors.rightMargin: 8
            text: row.label
            role: "subhead"
            elide: Text.ElideRight
        }
        OmviaText {
            id: readout
            objectName: "readout"
            anchors.right: parent.right
            anchors.verticalCenter: labelText.verticalCenter
            text: row.format ? row.format(row.shown) : row.shown.toFixed(2)
            role: "footnote"
            secondary: true
        }
    }

    Slider {
        id: slider
        objectName: "slider"
        Layout.fillWidth: true
        from: row.from
        to: row.to
        stepSize: row.divisions > 0 ? (row.to - row.from) / row.divisions : 0
        snapMode: row.divisions > 0 ? Slider.SnapAlways : Slider.NoSnap
        value: row.shown
        enabled: row.active
        focusPolicy: Qt.StrongFocus
        activeFocusOnTab: true
        Accessible.name: row.label
        onMoved: {
            row.localValue = slider.value;
            row.moved(slider.value);
        }
        onPressedChanged: {
            row.dragging = pressed;
            if (pressed) row.localValue = slider.value;
        }
        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 3
            radius: 1.5
            color: Theme.hairline
            Rectangle {
                x: LayoutMirroring.enabled ? parent.width - width : 0
                width: slider.position * parent.width
                height: parent.height
                radius: 1.5
                color: Theme.accent
            }
        }
    }
}
