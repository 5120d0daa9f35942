import QtQuick

// A line icon from icons/, drawn in `color` at `size` logical pixels.
// Direction-bearing icons set `mirrorInRtl` to turn with the layout.
Image {
    property string name
    property color color: Theme.primaryText
    property real size: 20
    property bool mirrorInRtl: false

    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size * Screen.devicePixelRatio), Math.ceil(size * Screen.devicePixelRatio))
    source: name.length > 0 ? "image://icon/" + name + "/" + String(color).replace("#", "") : ""
    mirror: mirrorInRtl && LayoutMirroring.enabled
    smooth: true
    Accessible.ignored: true
}
