import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ".."

// Asks whether the computer may let phones in through its firewall. "Allow"
// runs the fix (`allowed`), "Later", Escape or a click outside do nothing.
Dialog {
    id: dialog
    signal allowed()

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(460, (parent ? parent.width : 460) - 32)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 20
    title: strings.texts.firewallTitle

    onOpened: allowButton.forceActiveFocus()

    background: Rectangle {
        radius: 16
        color: Theme.surface
        border.width: 0.5
        border.color: Theme.hairline
    }
    header: RowLayout {
        spacing: 10
        OmviaIcon {
            Layout.leftMargin: 20
            Layout.topMargin: 20
            name: "shield"
            size: 22
            color: Theme.accent
        }
        OmviaText {
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.rightMargin: 20
            text: dialog.title
            role: "title2"
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
    contentItem: OmviaText {
        text: strings.texts.firewallBody
        wrapMode: Text.Wrap
        Layout.maximumWidth: 420
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    footer: DialogButtonBox {
        padding: 12
        background: null
        Button {
            objectName: "laterButton"
            text: strings.texts.later
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Accessible.name: text
            Accessible.onPressAction: dialog.reject()
        }
        Button {
            id: allowButton
            objectName: "allowButton"
            text: strings.texts.firewallAllow
            highlighted: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.name: text
            Accessible.onPressAction: dialog.accept()
        }
    }
    onAccepted: allowed()
}
