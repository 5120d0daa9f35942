import QtQuick
import QtQuick.Controls

// A text in one of the shared styles: `role` names the style, `desktop` picks
// its desktop size. Exposed to assistive technology with its text as name.
Label {
    id: label
    property string role: "body"
    property bool desktop: true
    property bool secondary: false
    readonly property var style: OmviaType.role(role, desktop)

    // Starts at the leading edge: the right one when the window is mirrored.
    horizontalAlignment: Text.AlignLeft
    font.family: OmviaType.family
    font.pixelSize: style.size
    font.weight: style.weight
    lineHeightMode: Text.FixedHeight
    lineHeight: style.lineHeight
    color: secondary ? Theme.secondaryText : Theme.primaryText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
