import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Omvia.Engine 1.0

ApplicationWindow {
    id: window
    title: "Omvia"
    x: 10
    y: 10
    width: 1280
    height: 720
    visible: false
    color: "#101216"

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, stageColumn.implicitHeight + 48)
        clip: true
        visible: receiver.phoneNames.length === 0

        WaitingCard {
            id: stageColumn
            anchors.centerIn: parent
        }
    }

    // The active phone's picture: the processed output when the native
    // pipeline provides a preview, else the phone's own video.
    Item {
        anchors.fill: parent
        visible: receiver.phoneNames.length > 0

        EngineTexture {
            anchors.fill: parent
            textureId: receiver.stageTextureId
            visible: receiver.stageTextureId > 0
        }

        Label {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 16
            text: receiver.phoneNames.join("  ·  ")
            color: "white"
            font.pixelSize: 18
            style: Text.Outline
            styleColor: "#a0000000"
        }
    }
}
