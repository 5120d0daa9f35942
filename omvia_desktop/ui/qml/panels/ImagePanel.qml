import QtQuick
import QtQuick.Controls

// Output size and rate, fit, flip, crop, colour and tone, filter looks and
// presets, with the dialog that names a new preset.
Column {
    id: panel
    property var model: panels.image
    PanelSections {
        width: panel.width
        panel: panel.model
    }

    NameDialog {
        id: presetDialog
        objectName: "presetDialog"
        parent: Overlay.overlay
        title: strings.texts.savePreset
        placeholder: strings.texts.presetName
        maximumLength: 80
        clean: typed => panel.model.cleanPresetName(typed)
        onSaved: name => panel.model.savePreset(name)
    }

    Connections {
        target: panel.model
        function onSavePresetRequested() {
            presetDialog.text = "";
            presetDialog.open();
        }
    }
}
