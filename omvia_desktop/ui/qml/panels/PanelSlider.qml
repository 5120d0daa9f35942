import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ".."

// A slider row: the label and its read-out on the first line, the slider on
// the second. While the user drags, the slider follows the pointer and every
// step is reported; otherwise it shows the row's value, so a value confirmed
// or corrected elsewhere shows at once. The read-out can be clicked to type a
// value (Enter applies it, Escape cancels); the panel clamps it to the range.
ColumnLayout {
    id: root
    property var row: ({})
    property var panel
    readonly property string rowId: row.id || ""
    readonly property bool active: row.enabled !== false

    spacing: 2
    objectName: rowId

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 12
        Layout.topMargin: 6
        OmviaText {
            Layout.fillWidth: true
            text: root.row.title || ""
            role: "subhead"
            elide: Text.ElideRight
            opacity: root.active ? 1 : 0.45
            Accessible.ignored: true
        }
        OmviaText {
            id: readout
            visible: !editor.visible
            text: slider.pressed ? root.panel.readout(root.rowId, slider.value) : (root.row.readout || "")
            role: "footnote"
            secondary: true
            font.features: { "tnum": 1 }
            Accessible.ignored: true
            MouseArea {
                anchors.fill: parent
                enabled: root.active
                cursorShape: Qt.IBeamCursor
                onClicked: editor.open()
            }
        }
        TextField {
            id: editor
            visible: false
            objectName: root.rowId + ":typed"
            Layout.preferredWidth: 72
            horizontalAlignment: TextInput.AlignRight
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            selectByMouse: true
            Accessible.name: root.row.title || ""
            Accessible.role: Accessible.EditableText
            function open() {
                text = Number(slider.value).toLocaleString(Qt.locale("C"), "f", 2);
                visible = true;
                forceActiveFocus();
                selectAll();
            }
            function apply() {
                const typed = Number(text.replace(",", ".").replace(/[^0-9eE+\-.]/g, ""));
                visible = false;
                if (text.trim().length > 0 && isFinite(typed))
                    root.panel.activate(root.rowId, typed);
                slider.forceActiveFocus();
            }
            Keys.onReturnPressed: apply()
            Keys.onEnterPressed: apply()
            Keys.onEscapePressed: { visible = false; slider.forceActiveFocus(); }
            onActiveFocusChanged: if (!activeFocus && visible) visible = false
        }
    }

    Slider {
        id: slider
        objectName: root.rowId + ":slider"
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.rightMargin: 8
        from: root.row.min !== undefined ? root.row.min : 0
        to: root.row.max !== undefined ? root.row.max : 1
        stepSize: root.row.step || 0
        snapMode: stepSize > 0 ? Slider.SnapAlways : Slider.NoSnap
        enabled: root.active
        activeFocusOnTab: true
        Accessible.name: root.row.title || ""
        Accessible.role: Accessible.Slider
        Accessible.description: readout.text
        onMoved: root.panel.activate(root.rowId, value)
        Keys.onReturnPressed: editor.open()
        Keys.onEnterPressed: editor.open()

        Binding on value {
            when: !slider.pressed
            value: root.row.value !== undefined ? root.row.value : 0
            restoreMode: Binding.RestoreNone
        }

        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 3
            radius: 1.5
            color: Theme.hairline
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 1.5
                color: slider.enabled ? Theme.accent : Theme.secondaryText
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 18
            height: 18
            radius: 9
            color: slider.enabled ? "#FFFFFF" : Theme.secondaryText
            border.width: slider.visualFocus ? 2 : 0.5
            border.color: slider.visualFocus ? Theme.accent : Qt.rgba(0, 0, 0, 0.2)
        }
    }
}
