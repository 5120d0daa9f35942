import QtQuick
import QtQuick.Controls

// Controls in one row, 8 apart, on a glass pill. The row scrolls sideways when
// the bar is narrower than its controls: give the bar a maximum width through
// `maximumWidth`.
OmviaGlassPanel {
    id: bar
    default property alias buttons: row.data
    property real maximumWidth: Infinity

    radius: 999
    padding: 6
    implicitWidth: Math.min(row.implicitWidth + leftPadding + rightPadding, maximumWidth)

    contentItem: Flickable {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        contentWidth: row.implicitWidth
        contentHeight: row.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: contentWidth > width
        interactive: contentWidth > width

        Row {
            id: row
            spacing: 8
        }
    }
}
