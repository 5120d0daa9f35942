import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Shown while no phone is connected: how to pair, with the QR code, the PIN
// and the addresses phones can reach. The PIN and addresses read left to
// right in every language, like the QR code.
OmviaGlassPanel {
    id: card
    objectName: "waitingCard"
    // 560 wide, narrower when the stage is.
    panelWidth: Math.min(560, parent ? parent.width - 32 : 560)
    radius: 24
    padding: 28

    contentItem: ColumnLayout {
        spacing: 16

        ColumnLayout {
            spacing: 4
            OmviaText { text: "Omvia"; role: "largeTitle" }
            OmviaText {
                Layout.fillWidth: true
                text: strings.texts.appTagline
                role: "subhead"
                secondary: true
                wrapMode: Text.Wrap
            }
        }

        RowLayout {
            spacing: 20
            Rectangle {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 188 + 24
                implicitHeight: 188 + 24
                radius: 16
                color: "white"
                Image {
                    objectName: "qrCode"
                    anchors.centerIn: parent
                    width: 188
                    height: 188
                    sourceSize: Qt.size(376, 376)
                    smooth: false
                    cache: false
                    mirror: false
                    source: "image://qr/" + encodeURIComponent(receiver.pairingUri)
                    Accessible.role: Accessible.Graphic
                    Accessible.name: receiver.pairingUri
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 6
                OmviaText {
                    Layout.fillWidth: true
                    text: strings.texts.waitingTitle
                    role: "title2"
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                }
                OmviaText {
                    Layout.fillWidth: true
                    text: Bidi.paragraph(strings.texts.waitingBody)
                    secondary: true
                    wrapMode: Text.Wrap
                }
                OmviaText { text: strings.texts.pin; role: "footnote"; secondary: true; Layout.topMargin: 6 }
                OmviaText {
                    objectName: "pin"
                    visible: receiver.requirePin
                    text: Bidi.ltr(receiver.pinText)
                    role: "largeTitle"
                    font.letterSpacing: 4
                    Accessible.name: receiver.pinText
                }
                OmviaText {
                    visible: !receiver.requirePin
                    text: strings.texts.pinOff
                }
                OmviaText { text: strings.texts.address; role: "footnote"; secondary: true; Layout.topMargin: 6 }
                Repeater {
                    model: receiver.addressLines
                    OmviaText {
                        Layout.fillWidth: true
                        text: modelData
                        role: "subhead"
                        elide: Text.ElideRight
                    }
                }
            }
        }

        OmviaText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Bidi.paragraph(strings.texts.usbHint) + "\n" + Bidi.paragraph(strings.texts.iosUsbHint)
            role: "footnote"
            secondary: true
        }
    }
}
