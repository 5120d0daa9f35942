import QtQuick

// Rounds the corners of the item it fills by painting the four corner pieces
// outside a rounded rectangle in the colour behind it. The live picture under
// it stays a plain rectangle, so every renderer draws it without an extra pass.
Item {
    id: corners
    property real radius: 18
    // The colour behind each corner: top and bottom.
    property color topColor
    property color bottomColor

    Repeater {
        model: 4
        Canvas {
            readonly property bool atRight: index % 2 === 1
            readonly property bool atBottom: index >= 2
            width: corners.radius
            height: corners.radius
            x: atRight ? corners.width - width : 0
            y: atBottom ? corners.height - height : 0
            readonly property color fill: atBottom ? corners.bottomColor : corners.topColor
            onFillChanged: requestPaint()
            onPaint: {
                const context = getContext("2d");
                const r = corners.radius;
                // The corner of the square, the two points where the rounded
                // outline meets its edges, and the outline between them.
                const px = atRight ? r : 0, py = atBottom ? r : 0;
                const cx = atRight ? 0 : r, cy = atBottom ? 0 : r;
                context.reset();
                context.fillStyle = fill;
                context.beginPath();
                context.moveTo(px, py);
                context.lineTo(cx, py);
                context.arcTo(px, py, px, cy, r);
                context.closePath();
                context.fill();
            }
        }
    }
}
