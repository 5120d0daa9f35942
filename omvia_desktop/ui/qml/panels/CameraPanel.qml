import QtQuick
import QtQuick.Layouts

// The connected phones, the picture-in-picture phone and the active phone's
// camera controls.
ColumnLayout {
    id: panel
    property var model: panels.camera
    spacing: 0

    PanelSections {
        Layout.fillWidth: true
        panel: panel.model
    }
}
