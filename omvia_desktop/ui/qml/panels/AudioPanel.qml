import QtQuick

// The active phone's microphone and the output device for the phones' sound.
Column {
    id: panel
    property var model: panels.audio
    PanelSections {
        width: panel.width
        panel: panel.model
    }
}
