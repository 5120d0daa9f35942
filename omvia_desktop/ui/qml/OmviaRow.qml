import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A settings row: optional icon, title with optional subtitle, optional
// trailing control. With a tap action (`tappable` and onTapped) and no
// trailing control it shows a chevron and reacts to clicks, Space and Enter.
ItemDelegate {
    id: row
    property string title
    property string subtitle
    property string iconName
    property Item trailing: null
    property bool tappable: false
    signal tapped()

    implicitHeight: Math.max(36, layout.implicitHeight + topPadding + bottomPadding)
    leftPadding: 16
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    hoverEnabled: tappable
    focusPolicy: tappable ? Qt.StrongFocus : Qt.NoFocus
    activeFocusOnTab: tappable
    enabled: true
    onClicked: if (tappable) row.tapped()
    Keys.onReturnPressed: if (tappable) row.tapped()
    Keys.onEnterPressed: if (tappable) row.tapped()

    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: subtitle.length > 0 ? title + ", " + subtitle : title
    Accessible.onPressAction: if (tappable) row.tapped()

    background: Rectangle {
        radius: 12
        color: row.tappable && (row.down || row.hovered) ? Theme.pressHighlight : "transparent"
        border.width: row.visualFocus ? 2 : 0
        border.color: Theme.accent
    }

    contentItem: RowLayout {
        id: layout
        spacing: 12
        OmviaIcon {
            visible: row.iconName.length > 0
            name: row.iconName
            size: 16
            color: Theme.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            OmviaText {
                Layout.fillWidth: true
                text: row.title
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
            OmviaText {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                role: "footnote"
                secondary: true
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
        }
        Item {
            id: trailingHolder
            visible: row.trailing !== null
            Layout.fillWidth: row.trailing !== null && row.trailing.Layout.fillWidth
            Layout.minimumWidth: row.trailing !== null ? row.trailing.Layout.minimumWidth : 0
            implicitWidth: row.trailing ? row.trailing.implicitWidth : 0
            implicitHeight: row.trailing ? row.trailing.implicitHeight : 0
        }
        OmviaIcon {
            visible: row.tappable && row.trailing === null
            name: "chevron"
            size: 14
            color: Theme.secondaryText
            mirrorInRtl: true
        }
    }

    onTrailingChanged: if (trailing) {
        trailing.parent = trailingHolder;
        trailing.anchors.fill = trailingHolder;
    }
}
