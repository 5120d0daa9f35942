import QtQuick
import QtQuick.Controls
import "panels"

// The only screen: the stage, the collapsible side panel and the rail, over a
// dark gradient. Notices from the receiver appear as message bars.
Item {
    id: page
    property string selectedPanel: "camera"
    // The firewall fix is offered on its own once a run; afterwards the
    // connection panel's row offers it.
    property bool firewallDialogShown: false
    readonly property bool firewallBlocked: receiver.firewallBlocked
    onFirewallBlockedChanged: offerFirewallFix()

    // Tooltips in the footnote style.
    Component.onCompleted: {
        ToolTip.toolTip.font.family = OmviaType.family;
        ToolTip.toolTip.font.pixelSize = OmviaType.footnote.size;
    }

    function offerFirewallFix() {
        if (!firewallBlocked || firewallDialogShown) return;
        firewallDialogShown = true;
        firewallOffer.open();
    }

    FirewallDialog {
        id: firewallOffer
        objectName: "firewallOffer"
        parent: Overlay.overlay
        onAllowed: panels.connection.fixFirewall()
    }

    Connections {
        target: panels.connection
        // The outcome of the fix as a message bar, unless the open connection
        // panel shows it already.
        function onFirewallFixed(ok, text) {
            if (page.selectedPanel !== "connection") noticeFeed.notice(text, !ok);
        }
    }

    function choose(panelId) {
        selectedPanel = selectedPanel === panelId ? "" : panelId;
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0; color: Theme.gradientTop }
            GradientStop { position: 1; color: Theme.gradientBottom }
        }
    }

    Stage {
        id: stage
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: sidePanel.left
    }

    SidePanelHost {
        id: sidePanel
        objectName: "sidePanel"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: rail.left
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        panelId: page.selectedPanel
        title: open ? (strings.texts[SidePanels.find(panelId).label] || "") : ""
        onCloseRequested: page.selectedPanel = ""
        onNotice: (text, error) => notices.show(text, error)
    }

    Rail {
        id: rail
        objectName: "rail"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        selected: page.selectedPanel
        onChosen: panelId => page.choose(panelId)
    }

    NoticeBar {
        id: notices
        objectName: "notices"
        anchors.fill: stage
        bottomOffset: stage.hasPhones ? 96 : 16
        z: 10
    }

    Connections {
        target: noticeFeed
        function onNotice(text, error) { notices.show(text, error) }
    }

    Shortcut {
        sequence: "Escape"
        enabled: page.selectedPanel.length > 0
        onActivated: page.selectedPanel = ""
    }
}
