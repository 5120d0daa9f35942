pragma Singleton
import QtQuick

// Whether glass surfaces are drawn frosted or as plain opaque surfaces.
QtObject {
    property bool reduceTransparency: false
    // Set by the host when the system asks for high contrast.
    property bool highContrast: false
    readonly property bool opaque: reduceTransparency || highContrast
}
