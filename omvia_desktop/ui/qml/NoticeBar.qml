import QtQuick
import QtQuick.Controls

// The transient message bar: show(text, error) replaces the bar on screen at
// once and keeps the new one for three seconds, floating above the bottom
// edge, in the error colour for errors. Screen readers hear it as an alert.
Item {
    id: host
    property string text
    property bool error: false
    // Space kept free under the bar (the control bar's place).
    property real bottomOffset: 16
    readonly property bool showing: bar.visible

    function show(message, isError) {
        timer.stop();
        bar.visible = false;
        text = message;
        error = isError;
        bar.visible = true;
        timer.restart();
    }
    function hide() {
        timer.stop();
        bar.visible = false;
    }

    Timer { id: timer; interval: 3000; onTriggered: bar.visible = false }

    Rectangle {
        id: bar
        objectName: "noticeBar"
        visible: false
        width: Math.min(420, host.width - 32)
        height: message.implicitHeight + 24
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: host.bottomOffset
        radius: 12
        color: host.error ? Theme.error : Theme.messageBar
        Accessible.role: Accessible.AlertMessage
        Accessible.name: host.text

        OmviaText {
            id: message
            anchors.fill: parent
            anchors.margins: 12
            text: Bidi.paragraph(host.text)
            role: "subhead"
            color: "white"
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
            Accessible.ignored: true
        }
    }
}
