import QtQuick

// The virtual camera, tray, preview, language, folders and legal links.
Column {
    id: panel
    property var model: panels.general
    PanelSections {
        width: panel.width
        panel: panel.model
    }
}
