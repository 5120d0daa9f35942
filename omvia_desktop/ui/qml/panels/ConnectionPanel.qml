import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ".."

// Pairing, the computer's name, addresses, PIN, USB, saved phones and link
// statistics, with the computer name dialog and the firewall dialog.
ColumnLayout {
    id: panel
    property var model: panels.connection
    // Reports the firewall fix for a message bar: (text, error).
    signal notice(string text, bool error)

    function showFirewallDialog() { firewallDialog.open(); }

    spacing: 0

    PanelSections {
        Layout.fillWidth: true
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
        function onFirewallFixed(ok, text) { panel.notice(text, !ok); }
    }
}
