import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ".."

// A slider row of a panel model. Every movement step is reported to the
// model; the read-out comes from the model. Enter on the slider (or a click
// on the read-out) opens a field to type a value: Enter applies it (the
// model clamps it to the range), Escape cancels.
SliderRow {
    id: root
    property var row: ({})
    property var panel
    readonly property string rowId: row.id || ""

    label: row.title || ""
    value: row.value !== undefined ? row.value : 0
    from: row.min !== undefined ? row.min : 0
    to: row.max !== undefined ? row.max : 1
    divisions: row.step > 0 ? Math.round((to - from) / row.step) : 0
    format: v => strings.ltr(root.panel.readout(root.rowId, v))
    active: row.enabled !== false
    onMoved: v => root.panel.activate(root.rowId, v)

    Keys.onReturnPressed: editor.open()
    Keys.onEnterPressed: editor.open()

    TapHandler {
        enabled: root.active
        target: null
        onTapped: point => { if (point.position.y < 24) editor.open(); }
    }

    TextField {
        id: editor
        objectName: "typed"
        visible: false
        Layout.fillWidth: true
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        selectByMouse: true
        color: Theme.primaryText
        Accessible.name: root.label
        Accessible.role: Accessible.EditableText
        background: Rectangle { implicitHeight: 30; radius: 8; color: Theme.hairline; border.width: 2; border.color: Theme.accent }
        function open() {
            if (!root.active) return;
            text = Number(root.shown).toFixed(2);
            visible = true;
            forceActiveFocus();
            selectAll();
        }
        function apply() {
            const typed = Number(text.trim().replace(",", "."));
            visible = false;
            if (text.trim().length > 0 && isFinite(typed)) root.panel.activate(root.rowId, typed);
        }
        Keys.onReturnPressed: apply()
        Keys.onEnterPressed: apply()
        Keys.onEscapePressed: visible = false
        onActiveFocusChanged: if (!activeFocus) visible = false
    }
}
