import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The pairing card while no phone is connected; otherwise the phone on the
// stage: its preview, the phone switcher and head-up display above it, the
// frame-tap warning and the control bar below.
Item {
    id: stage
    readonly property bool hasPhones: receiver.phones.length > 0

    Flickable {
        objectName: "waitingScroller"
        anchors.fill: parent
        visible: !stage.hasPhones
        contentWidth: width
        contentHeight: Math.max(height, card.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        WaitingCard {
            id: card
            anchors.centerIn: parent
        }
    }

    Item {
        anchors.fill: parent
        visible: stage.hasPhones

        Preview {
            id: preview
            objectName: "preview"
            anchors.fill: parent
            anchors.topMargin: 56
            anchors.bottomMargin: 84
            anchors.leftMargin: 16
            anchors.rightMargin: 16
        }

        RowLayout {
            id: topRow
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 8
            height: 40
            spacing: 8

            Repeater {
                model: receiver.phones.length >= 2 ? receiver.phones : []
                OmviaGlassButton {
                    objectName: "phone_" + index
                    size: 38
                    iconName: modelData.ios ? "iphone" : "android"
                    tooltip: modelData.name
                    selected: index === receiver.shownIndex
                    onClicked: receiver.setActive(index)
                }
            }
            Item { Layout.fillWidth: true }
            HudPill {
                Layout.maximumWidth: topRow.width
            }
        }

        OmviaGlassPanel {
            objectName: "frameTapWarning"
            visible: receiver.frameTapMissing
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 64
            panelWidth: Math.min(warningWidth.advanceWidth + leftPadding + rightPadding + 2, parent.width - 32)
            radius: 14
            padding: 10
            contentItem: OmviaText {
                id: warning
                text: strings.texts.frameTapMissing
                role: "footnote"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            TextMetrics { id: warningWidth; font: warning.font; text: warning.text }
        }

        ControlBar {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            maximumWidth: parent.width - 16
        }
    }
}
