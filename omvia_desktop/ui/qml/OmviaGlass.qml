pragma Singleton
import QtQuick

// Whether glass surfaces are drawn frosted or as plain opaque surfaces.
// (Qt 6.4 does not report the system's high-contrast setting, so only the
// switch decides.)
QtObject {
    property bool reduceTransparency: false
    readonly property bool opaque: reduceTransparency
}
