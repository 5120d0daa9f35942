import QtQuick
import QtQuick.Controls
import ".."

// Pairing, the computer's name, addresses, PIN, USB, saved phones and link
// statistics, with the computer name dialog and the firewall dialog.
Column {
    id: panel
    property var model: panels.connection

    function showFirewallDialog() { firewallDialog.open(); }

    PanelSections {
        width: panel.width
        panel: panel.model
    }

    NameDialog {
        id: renameDialog
        objectName: "renameDialog"
        parent: Overlay.overlay
        title: strings.texts.computerName
        maximumLength: 63
        clean: typed => panel.model.cleanComputerName(typed)
        onSaved: name => panel.model.rename(name)
    }

    FirewallDialog {
        id: firewallDialog
        objectName: "firewallDialog"
        parent: Overlay.overlay
        onAllowed: panel.model.fixFirewall()
    }

    Connections {
        target: panel.model
        function onRenameRequested() {
            renameDialog.text = panel.model.receiverName;
            renameDialog.open();
        }
        function onFirewallDialogRequested() { firewallDialog.open(); }
        // The outcome of the fix shows as a message bar.
        function onFirewallFixed(ok, text) { noticeFeed.notice(text, !ok); }
    }
}
