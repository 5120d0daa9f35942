import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Shown while no phone is connected: how to pair, with the QR code, the PIN
// and the addresses phones can reach.
Rectangle {
    width: 560
    implicitHeight: content.implicitHeight + 56
    radius: 24
    color: "#cc1d2027"
    border.color: "#33ffffff"

    readonly property color secondary: "#a8aeb8"

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 28
        spacing: 16

        ColumnLayout {
            spacing: 4
            Label { text: "Omvia"; color: "white"; font.pixelSize: 34; font.bold: true }
            Label { text: receiver.text("appTagline"); color: secondary; font.pixelSize: 15 }
        }

        RowLayout {
            spacing: 20
            Rectangle {
                Layout.alignment: Qt.AlignTop
                width: 188 + 24
                height: 188 + 24
                radius: 16
                color: "white"
                Image {
                    anchors.centerIn: parent
                    width: 188
                    height: 188
                    sourceSize: Qt.size(376, 376)
                    smooth: false
                    cache: false
                    source: "image://qr/" + encodeURIComponent(receiver.pairingUri)
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label { text: receiver.text("waitingTitle"); color: "white"; font.pixelSize: 22; font.bold: true }
                Label {
                    Layout.fillWidth: true
                    text: receiver.text("waitingBody")
                    color: secondary
                    font.pixelSize: 15
                    wrapMode: Text.WordWrap
                }
                Label { text: receiver.text("pin"); color: secondary; font.pixelSize: 13 }
                TextEdit {
                    visible: receiver.requirePin
                    text: receiver.pinText
                    readOnly: true
                    selectByMouse: true
                    color: "white"
                    font.pixelSize: 34
                    font.bold: true
                    font.letterSpacing: 4
                }
                Label { visible: !receiver.requirePin; text: receiver.text("pinOff"); color: "white"; font.pixelSize: 15 }
                Label { text: receiver.text("address"); color: secondary; font.pixelSize: 13 }
                Repeater {
                    model: receiver.addressLines
                    TextEdit {
                        text: modelData
                        readOnly: true
                        selectByMouse: true
                        color: "white"
                        font.pixelSize: 12
                    }
                }
            }
        }

        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: receiver.text("usbHint") + "\n" + receiver.text("iosUsbHint")
            color: secondary
            font.pixelSize: 13
        }
    }
}
