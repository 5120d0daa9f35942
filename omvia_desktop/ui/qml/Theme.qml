pragma Singleton
import QtQuick

// The colours every screen shares. The window always uses the dark theme;
// the light values exist so that every surface has both.
QtObject {
    property bool dark: true

    readonly property color accent: "#0A84FF"
    readonly property color error: "#FF453A"
    readonly property color good: "#30D158"
    readonly property color warning: "#FFD60A"
    readonly property color surface: dark ? "#1C1C1E" : "#FFFFFF"
    readonly property color background: dark ? "#000000" : "#F2F2F7"
    readonly property color hairline: dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.12)
    readonly property color primaryText: dark ? "#FFFFFF" : "#000000"
    readonly property color secondaryText: dark ? Qt.rgba(0xEB / 255, 0xEB / 255, 0xF5 / 255, 0.6)
                                                : Qt.rgba(0x3C / 255, 0x3C / 255, 0x43 / 255, 0.6)
    // Frosted surfaces: the tint over a dimmed copy of what lies behind.
    readonly property color glassTint: dark ? "#33202024" : "#55FFFFFF"
    readonly property color glassFrost: dark ? "#8C141417" : "#B3F2F2F7"
    readonly property color glassEdge: dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(1, 1, 1, 0.6)
    readonly property color messageBar: dark ? "#F2323236" : "#F2323236"
    readonly property color pressHighlight: dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
    readonly property color gradientTop: dark ? "#15171C" : "#F2F2F7"
    readonly property color gradientBottom: dark ? "#050506" : "#E5E5EA"

    readonly property int tooltipDelay: 500
    readonly property int animation: 200
}
