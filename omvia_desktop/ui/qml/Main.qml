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
    // The standard controls (menus, tooltips, fields) in the theme's colours.
    palette.window: Theme.surface
    palette.windowText: Theme.primaryText
    palette.base: Theme.surface
    palette.alternateBase: Theme.background
    palette.text: Theme.primaryText
    palette.button: Theme.surface
    palette.buttonText: Theme.primaryText
    palette.highlight: Theme.accent
    palette.highlightedText: "white"
    palette.toolTipBase: Theme.messageBar
    palette.toolTipText: Theme.primaryText
    palette.placeholderText: Theme.secondaryText
    palette.mid: Theme.hairline
    palette.light: Theme.surface
    palette.midlight: Theme.surface
    palette.dark: Theme.background

    LayoutMirroring.enabled: strings.rightToLeft
    LayoutMirroring.childrenInherit: true

    HomePage {
        anchors.fill: parent
    }
}
