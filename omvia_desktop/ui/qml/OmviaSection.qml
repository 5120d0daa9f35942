import QtQuick
import QtQuick.Layouts

// An optional footnote title over a card that holds rows, separated by
// hairlines that start 16 from the leading edge:
//   OmviaSection { title: "…"; OmviaRow { … } SwitchRow { … } }
ColumnLayout {
    id: section
    property string title
    default property alias rows: card.data

    spacing: 6

    OmviaText {
        visible: section.title.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: 16
        text: section.title
        role: "footnote"
        secondary: true
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight
        radius: 12
        color: Theme.surface

        Column {
            id: card
            width: parent.width
            // Each row takes the card's width; hairlines sit between visible rows.
            onChildrenChanged: layoutRows()
            Component.onCompleted: layoutRows()
            function layoutRows() {
                for (let i = 0; i < children.length; ++i)
                    children[i].width = Qt.binding(() => card.width);
            }
        }

        Repeater {
            id: hairlines
            // A Repeater that makes rows is a visible child of the card but no row.
            readonly property var rows: Array.from(card.visibleChildren).filter(child => !(child instanceof Repeater))
            model: Math.max(0, rows.length - 1)
            Rectangle {
                readonly property Item above: hairlines.rows[index] || null
                x: LayoutMirroring.enabled ? 0 : 16
                y: above ? above.y + above.height : 0
                width: parent.width - 16
                height: 0.5
                color: Theme.hairline
            }
        }
    }
}
