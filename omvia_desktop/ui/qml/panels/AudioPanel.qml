import QtQuick
import QtQuick.Layouts

// The active phone's microphone and the output device for the phones' sound.
ColumnLayout {
    id: panel
    property var model: panels.audio
    spacing: 0

    PanelSections {
        Layout.fillWidth: true
        panel: panel.model
    }
}
