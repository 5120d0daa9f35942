import QtQuick

// The connected phones, the picture-in-picture phone and the active phone's
// camera controls.
Column {
    id: panel
    property var model: panels.camera
    PanelSections {
        width: panel.width
        panel: panel.model
    }
}
