import QtQuick
import QtQuick.Controls
import Omvia.Engine 1.0

// The window: the home page in the language in force, mirrored for languages
// written right to left. Closing it is decided by the tray (hide or quit).
ApplicationWindow {
    id: window
    title: "Omvia"
    width: 1280
    height: 760
    minimumWidth: 960
    minimumHeight: 640
    visible: false
    color: Theme.background

    font.family: OmviaType.family
    font.pixelSize: OmviaType.body.size

    LayoutMirroring.enabled: strings.rightToLeft
    LayoutMirroring.childrenInherit: true

    HomePage {
        anchors.fill: parent
    }
}
