import QtQuick
import QtQuick.Controls

// A glass card around one content item:
//   OmviaGlassPanel { radius: 24; padding: 20; contentItem: ColumnLayout { ... } }
// `panelWidth` fixes the width; otherwise the content decides it.
Control {
    id: panel
    property real radius: 16
    property real panelWidth: -1

    padding: 12
    implicitWidth: panelWidth >= 0 ? panelWidth : implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    background: GlassSurface { cornerRadius: panel.radius }
}
