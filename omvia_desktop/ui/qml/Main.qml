import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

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

    ColumnLayout {
        anchors.centerIn: parent
        visible: receiver.phoneNames.length > 0
        spacing: 8
        Repeater {
            model: receiver.phoneNames
            Label {
                text: modelData
                color: "white"
                font.pixelSize: 22
            }
        }
    }
}
