import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The head-up display of the phone on the stage: recording mark, link and
// name, latency, bitrate, picture size and battery, in one glass pill.
OmviaGlassPanel {
    id: pill
    objectName: "hud"
    radius: 999
    padding: 8
    leftPadding: 14
    rightPadding: 14

    readonly property color latencyColour: hud.latencyLevel === "good" ? Theme.good
                                         : hud.latencyLevel === "warning" ? Theme.warning
                                         : hud.latencyLevel === "error" ? Theme.error : Theme.secondaryText

    component Divider: Rectangle { width: 0.5; height: 12; color: Theme.hairline; Layout.alignment: Qt.AlignVCenter }
    component Item_: RowLayout {
        property string iconName
        property string text
        property color colour: Theme.primaryText
        property string tip
        spacing: 4
        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered && tip.length > 0
        ToolTip.delay: Theme.tooltipDelay
        ToolTip.text: tip
        OmviaIcon { visible: iconName.length > 0; name: iconName; size: 13; color: colour }
        OmviaText {
            text: parent.text
            role: "footnote"
            color: colour
            Accessible.name: parent.tip.length > 0 ? parent.tip + " " + parent.text : parent.text
        }
    }

    contentItem: RowLayout {
        spacing: 8
        Item_ {
            visible: hud.recording
            iconName: "record"
            text: "REC"
            colour: Theme.error
        }
        Divider { visible: hud.recording }
        Item_ {
            objectName: "hudLink"
            iconName: hud.transportIcon
            text: hud.phoneName
            Layout.maximumWidth: 180
        }
        Divider {}
        Item_ {
            objectName: "hudLatency"
            text: Bidi.ltr(hud.latencyText)
            colour: pill.latencyColour
            tip: strings.texts.latency
        }
        Divider { visible: hud.bitrateText.length > 0 }
        Item_ {
            visible: hud.bitrateText.length > 0
            text: Bidi.ltr(hud.bitrateText)
            tip: strings.texts.bitrate
        }
        Divider { visible: hud.sizeText.length > 0 }
        Item_ {
            visible: hud.sizeText.length > 0
            text: Bidi.ltr(hud.sizeText)
            colour: Theme.secondaryText
        }
        Divider { visible: hud.hasBattery }
        Item_ {
            objectName: "hudBattery"
            visible: hud.hasBattery
            iconName: hud.batteryIcon
            text: Bidi.ltr(hud.batteryText)
            colour: hud.batteryLow ? Theme.error : Theme.primaryText
            tip: strings.texts.battery
        }
    }
}
