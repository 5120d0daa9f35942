import QtQuick

// The background of every glass control: a frosted translucent surface with a
// thin light edge, or the opaque surface with a hairline when transparency
// must be avoided.
Rectangle {
    property real cornerRadius: 16
    radius: Math.min(cornerRadius, height / 2, width / 2)
    color: OmviaGlass.opaque ? Theme.surface : Theme.glassFrost
    border.width: OmviaGlass.opaque ? 0.5 : 1
    border.color: OmviaGlass.opaque ? Theme.hairline : Theme.glassEdge

    Rectangle {
        visible: !OmviaGlass.opaque
        anchors.fill: parent
        radius: parent.radius
        color: Theme.glassTint
    }
}
