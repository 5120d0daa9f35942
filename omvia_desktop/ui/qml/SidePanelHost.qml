import QtQuick
import QtQuick.Controls

// The collapsible column that shows the chosen side panel: its title, then
// its body, scrolling, on a translucent dark backdrop. The column's width
// animates to 360 while a panel is open and to 0 when none is.
//
// A panel body is the file panels/<Name>Panel.qml named in SidePanels.qml
// (CameraPanel, ImagePanel, EffectsPanel, AudioPanel, ConnectionPanel,
// GeneralPanel), loaded when its panel opens. Its root item is given the
// fixed width 352 and is as tall as its implicitHeight; the host scrolls it.
// It reaches the receiver through the context properties the application
// sets (`receiver`, `panels`, and `strings`: strings.texts.<key> is the text
// of a catalog key in the chosen language, strings.rightToLeft the direction)
// and the shared controls through `import ".."`. A `notice(text, error)`
// signal of the body shows a message bar. Escape inside it closes the panel.
// A missing file leaves the panel empty.
Item {
    id: host
    property string panelId: ""
    property string title: ""
    signal closeRequested()
    // A panel's own message for the message bar (its `notice` signal).
    signal notice(string text, bool error)

    readonly property bool open: panelId.length > 0
    width: open ? 360 : 0
    clip: true
    Behavior on width { NumberAnimation { duration: 280; easing.type: Easing.OutCubic } }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 4
        radius: 24
        color: "#B3101013"
        border.width: 1
        border.color: Theme.glassEdge
        visible: host.width > 8

        Flickable {
            id: scroller
            objectName: "sidePanelScroller"
            anchors.fill: parent
            anchors.topMargin: 16
            anchors.bottomMargin: 16
            contentWidth: width
            contentHeight: content.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: content
                x: (scroller.width - width) / 2
                width: 352 - 24
                spacing: 12

                PanelTitle {
                    width: parent.width
                    text: host.title
                    wrapMode: Text.Wrap
                }
                Loader {
                    id: body
                    objectName: "panelBody"
                    width: parent.width
                    source: host.open ? "panels/" + SidePanels.find(host.panelId).file : ""
                    Keys.onEscapePressed: host.closeRequested()
                }
                Connections {
                    target: body.item
                    ignoreUnknownSignals: true
                    function onNotice(text, error) { host.notice(text, error) }
                }
            }
        }
    }
}
