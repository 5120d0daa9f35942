import QtQuick
import Omvia.Engine 1.0

// The picture of the phone on the stage, centred at the output's shape on
// black with rounded corners, never stretched. The processed output fills
// it (fitted, should its shape ever differ); without it the phone's own
// picture covers it, turned like the output.
// A click focuses the phone there.
Item {
    id: area
    readonly property real aspect: receiver.previewAspect
    readonly property size fitted: width / Math.max(height, 1) > aspect
                                   ? Qt.size(Math.round(height * aspect), height)
                                   : Qt.size(width, Math.round(width / aspect))

    Rectangle {
        id: frame
        objectName: "previewFrame"
        anchors.centerIn: parent
        width: area.fitted.width
        height: area.fitted.height
        radius: 18
        color: "black"

        EngineTexture {
            id: picture
            objectName: "previewPicture"
            anchors.fill: parent
            textureId: receiver.stageTextureId
            visible: receiver.stageTextureId > 0
            smooth: receiver.previewIsOutput ? receiver.previewSmooth : false
            fillMode: receiver.previewIsOutput ? EngineTexture.Fit : EngineTexture.Cover
            transform: Scale {
                origin.x: picture.width / 2
                origin.y: picture.height / 2
                xScale: !receiver.previewIsOutput && receiver.outputMirrored ? -1 : 1
                yScale: !receiver.previewIsOutput && receiver.outputFlipped ? -1 : 1
            }
        }

        RoundedCorners {
            anchors.fill: parent
            radius: frame.radius
            // The page's gradient at the frame's top and bottom edges.
            readonly property real pageHeight: area.parent ? area.parent.height : area.height
            readonly property real topAt: Math.max(0, Math.min(1, frame.mapToItem(null, 0, 0).y / Math.max(1, pageHeight)))
            readonly property real bottomAt: Math.max(0, Math.min(1, (frame.mapToItem(null, 0, frame.height).y) / Math.max(1, pageHeight)))
            topColor: Qt.tint(Theme.gradientTop, Qt.rgba(Theme.gradientBottom.r, Theme.gradientBottom.g, Theme.gradientBottom.b, topAt))
            bottomColor: Qt.tint(Theme.gradientTop, Qt.rgba(Theme.gradientBottom.r, Theme.gradientBottom.g, Theme.gradientBottom.b, bottomAt))
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.CrossCursor
            onClicked: mouse => receiver.focusAt(mouse.x, mouse.y, width, height)
            // For assistive technology: pressing the picture focuses at its centre.
            Accessible.role: Accessible.Graphic
            Accessible.name: strings.texts.tapToFocus
            Accessible.onPressAction: receiver.focusAt(width / 2, height / 2, width, height)
        }
    }
}
