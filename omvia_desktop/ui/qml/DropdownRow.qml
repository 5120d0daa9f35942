import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A row whose trailing control is a drop-down of `items`, a list of
// {key, text} in menu order. It shows the item whose key equals `value`, or
// nothing when none does; choosing an item calls chosen(key).
OmviaRow {
    id: row
    property string label
    property string hint
    property var value
    property var items: []
    signal chosen(var key)

    title: label
    subtitle: hint
    trailing: ComboBox {
        id: box
        objectName: "dropdown"
        Layout.fillWidth: true
        // A long title or hint wraps rather than cutting off the chosen item.
        Layout.minimumWidth: Math.min(200, contentItem.implicitWidth + 8)
        implicitWidth: 150
        flat: true
        model: row.items
        textRole: "text"
        valueRole: "key"
        currentIndex: row.items.findIndex(item => item.key === row.value)
        displayText: currentIndex >= 0 ? row.items[currentIndex].text : ""
        focusPolicy: Qt.StrongFocus
        activeFocusOnTab: true
        font.family: OmviaType.family
        font.pixelSize: OmviaType.body.size
        onActivated: index => row.chosen(row.items[index].key)
        Accessible.role: Accessible.ComboBox
        Accessible.name: row.label
        Accessible.description: displayText

        contentItem: OmviaText {
            text: box.displayText
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            rightPadding: box.indicator.width + 4
            Accessible.ignored: true
        }
        background: Rectangle {
            color: "transparent"
            radius: 8
            border.width: box.visualFocus ? 2 : 0
            border.color: Theme.accent
        }
        delegate: ItemDelegate {
            required property var modelData
            required property int index
            width: box.popup.width
            highlighted: box.highlightedIndex === index
            contentItem: OmviaText { text: modelData.text; elide: Text.ElideRight; maximumLineCount: 1 }
            Accessible.name: modelData.text
        }
        popup.background: Rectangle { radius: 12; color: Theme.surface; border.width: 0.5; border.color: Theme.hairline }
    }
}
