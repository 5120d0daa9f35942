import QtQuick
import QtQuick.Layouts

// The virtual camera, tray, preview, language, folders and legal links.
ColumnLayout {
    id: panel
    property var model: panels.general
    spacing: 0

    PanelSections {
        Layout.fillWidth: true
        panel: panel.model
    }
}
