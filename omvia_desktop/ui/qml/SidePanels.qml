pragma Singleton
import QtQuick

// The side panels in rail order: id, label key, icon, and the file of the
// panel's body under panels/.
QtObject {
    readonly property var all: [
        { id: "camera", label: "camera", icon: "camera", file: "CameraPanel.qml" },
        { id: "image", label: "image", icon: "sliders", file: "ImagePanel.qml" },
        { id: "effects", label: "effects", icon: "sparkles", file: "EffectsPanel.qml" },
        { id: "audio", label: "audio", icon: "mic", file: "AudioPanel.qml" },
        { id: "connection", label: "connection", icon: "wifi", file: "ConnectionPanel.qml" },
        { id: "general", label: "general", icon: "gear", file: "GeneralPanel.qml" }
    ]
    function find(id) {
        return all.find(panel => panel.id === id);
    }
}
