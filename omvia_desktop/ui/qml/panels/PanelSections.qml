import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ".."

// Lays out a panel model's sections with the shared rows. Controls are
// rebuilt only when rows come or go (the model's `layout`); values follow the
// model's `rows`. Every control reports the user's input to the model by row
// id, and is found by tests through its objectName (the row id).
ColumnLayout {
    id: root
    property var panel
    spacing: 18

    Repeater {
        model: root.panel ? root.panel.layout : []

        OmviaSection {
            id: section
            required property var modelData
            Layout.fillWidth: true
            title: modelData.title

            Repeater {
                model: section.modelData.ids
                Loader {
                    id: holder
                    required property string modelData
                    readonly property var row: root.panel.rows[modelData] || ({})
                    sourceComponent: {
                        switch (row.kind) {
                        case "switch": return switchRow;
                        case "choice": return choiceRow;
                        case "dropdown": return dropdownRow;
                        case "slider": return sliderRow;
                        case "swatches": return swatchesRow;
                        case "chips": return chipsRow;
                        case "qr": return qrRow;
                        case "heading": return headingRow;
                        default: return plainRow;
                        }
                    }
                    onLoaded: {
                        item.row = Qt.binding(() => holder.row);
                        item.width = Qt.binding(() => holder.width);
                    }
                    height: item ? item.implicitHeight : 0
                }
            }
        }
    }

    Component {
        id: plainRow
        OmviaRow {
            id: r
            property var row: ({})
            readonly property var action: row.trailingAction || null
            objectName: row.id || ""
            title: row.title || ""
            subtitle: row.subtitle || ""
            iconName: row.icon || ""
            tappable: row.tappable === true
            onTapped: root.panel.activate(row.id)
            trailing: action ? trailingButton.createObject(r, {row: r.row})
                             : (row.trailingText ? trailingText.createObject(r, {text: row.trailingText}) : null)
        }
    }

    Component {
        id: trailingText
        OmviaText {
            role: "footnote"
            secondary: true
            font.features: { "tnum": 1 }
            horizontalAlignment: Text.AlignRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Component {
        id: trailingButton
        Button {
            id: b
            property var row: ({})
            readonly property var action: row.trailingAction || ({})
            objectName: action.id || ""
            flat: true
            text: action.label || ""
            icon.source: action.icon ? "image://icon/" + action.icon + "/" + String(Theme.accent).replace("#", "") : ""
            display: text.length > 0 ? AbstractButton.TextOnly : AbstractButton.IconOnly
            palette.buttonText: Theme.accent
            activeFocusOnTab: true
            ToolTip.visible: hovered && (action.tooltip || "").length > 0
            ToolTip.text: action.tooltip || ""
            ToolTip.delay: Theme.tooltipDelay
            Accessible.role: Accessible.Button
            Accessible.name: (action.tooltip || action.label || "") + ", " + (row.title || "")
            Accessible.onPressAction: clicked()
            onClicked: root.panel.activate(action.id)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }

    Component {
        id: switchRow
        OmviaRow {
            id: r
            property var row: ({})
            title: row.title || ""
            subtitle: row.subtitle || ""
            tappable: false
            focusPolicy: Qt.NoFocus
            onClicked: toggle.toggled()
            trailing: Switch {
                id: toggle
                objectName: r.row.id || ""
                checked: r.row.value === true
                activeFocusOnTab: true
                Accessible.role: Accessible.CheckBox
                Accessible.name: r.row.title || ""
                Accessible.checkable: true
                Accessible.checked: checked
                Accessible.description: r.row.subtitle || ""
                Accessible.onToggleAction: toggled()
                Accessible.onPressAction: toggled()
                // The model decides: the switch shows its value again until the change comes back.
                onToggled: { const wanted = !(r.row.value === true); checked = Qt.binding(() => r.row.value === true); root.panel.activate(r.row.id, wanted); }
                Keys.onReturnPressed: toggled()
                Keys.onEnterPressed: toggled()
            }
        }
    }

    Component {
        id: dropdownRow
        OmviaRow {
            id: r
            property var row: ({})
            title: row.title || ""
            subtitle: row.subtitle || ""
            focusPolicy: Qt.NoFocus
            trailing: ComboBox {
                id: box
                objectName: r.row.id || ""
                Layout.fillWidth: true
                implicitWidth: Math.min(200, Math.max(96, implicitContentWidth + 40))
                model: r.row.options || []
                textRole: "label"
                valueRole: "key"
                currentIndex: r.row.index !== undefined ? r.row.index : -1
                displayText: currentIndex >= 0 ? currentText : ""
                flat: true
                activeFocusOnTab: true
                Accessible.role: Accessible.ComboBox
                Accessible.name: r.row.title || ""
                Accessible.description: displayText
                onActivated: index => { const key = r.row.options[index].key; currentIndex = Qt.binding(() => r.row.index); root.panel.activate(r.row.id, key); }
                contentItem: OmviaText {
                    leftPadding: 4
                    rightPadding: box.indicator.width + 4
                    text: box.displayText
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    Accessible.ignored: true
                }
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    width: ListView.view ? ListView.view.width : implicitWidth
                    text: modelData.label
                    highlighted: box.highlightedIndex === index
                    font.bold: index === box.currentIndex
                    Accessible.name: modelData.label
                }
            }
        }
    }

    Component {
        id: choiceRow
        ColumnLayout {
            id: r
            property var row: ({})
            readonly property bool active: row.enabled !== false
            spacing: 6
            OmviaText {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.topMargin: 8
                text: r.row.title || ""
                role: "subhead"
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.bottomMargin: 8
                implicitHeight: 30
                radius: 8
                color: Theme.hairline
                opacity: r.active ? 1 : 0.5
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 2
                    spacing: 2
                    Repeater {
                        model: r.row.options || []
                        AbstractButton {
                            id: segment
                            required property var modelData
                            required property int index
                            objectName: (r.row.id || "") + ":" + modelData.key
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.preferredWidth: 1
                            enabled: r.active
                            checkable: true
                            checked: index === r.row.index
                            activeFocusOnTab: true
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: (r.row.title || "") + ": " + modelData.label
                            Accessible.checkable: true
                            Accessible.checked: checked
                            Accessible.onPressAction: clicked()
                            onClicked: { checked = Qt.binding(() => index === r.row.index); root.panel.activate(r.row.id, modelData.key); }
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                            background: Rectangle {
                                radius: 6
                                color: segment.checked ? Theme.surface : "transparent"
                                border.width: segment.visualFocus ? 2 : 0
                                border.color: Theme.accent
                            }
                            contentItem: OmviaText {
                                text: segment.modelData.label
                                role: "footnote"
                                font.weight: segment.checked ? Font.DemiBold : Font.Normal
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                                Accessible.ignored: true
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: sliderRow
        PanelSlider { panel: root.panel }
    }

    Component {
        id: swatchesRow
        Flow {
            id: r
            property var row: ({})
            leftPadding: 16
            rightPadding: 12
            topPadding: 10
            bottomPadding: 10
            spacing: 12
            Repeater {
                model: r.row.options || []
                AbstractButton {
                    id: swatch
                    required property var modelData
                    required property int index
                    readonly property bool selected: index === r.row.index
                    objectName: (r.row.id || "") + ":" + index
                    width: 28
                    height: 28
                    activeFocusOnTab: true
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.color
                    Accessible.checkable: true
                    Accessible.checked: selected
                    Accessible.onPressAction: clicked()
                    onClicked: root.panel.activate(r.row.id, modelData.key)
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    background: Rectangle {
                        radius: 14
                        color: swatch.modelData.color
                        border.width: swatch.selected || swatch.visualFocus ? 3 : 1
                        border.color: swatch.selected || swatch.visualFocus ? Theme.accent : Qt.rgba(1, 1, 1, 0.24)
                        Behavior on border.width { NumberAnimation { duration: Theme.animation } }
                    }
                }
            }
        }
    }

    Component {
        id: chipsRow
        Flow {
            id: r
            property var row: ({})
            leftPadding: 12
            rightPadding: 12
            topPadding: 10
            bottomPadding: 10
            spacing: 8
            Repeater {
                model: r.row.options || []
                AbstractButton {
                    id: chip
                    required property var modelData
                    required property int index
                    readonly property bool selected: index === r.row.index
                    objectName: (r.row.id || "") + ":" + modelData.key
                    padding: 6
                    leftPadding: 12
                    rightPadding: 12
                    activeFocusOnTab: true
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.label
                    Accessible.checkable: true
                    Accessible.checked: selected
                    Accessible.onPressAction: clicked()
                    onClicked: root.panel.activate(r.row.id, modelData.key)
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    background: Rectangle {
                        radius: height / 2
                        color: chip.selected ? Theme.accent : Theme.hairline
                        border.width: chip.visualFocus ? 2 : 0
                        border.color: Theme.primaryText
                    }
                    contentItem: OmviaText {
                        text: chip.modelData.label
                        role: "footnote"
                        color: chip.selected ? "#FFFFFF" : Theme.primaryText
                        Accessible.ignored: true
                    }
                }
            }
        }
    }

    Component {
        id: qrRow
        Item {
            property var row: ({})
            implicitHeight: 190
            Rectangle {
                anchors.centerIn: parent
                width: 170
                height: 170
                radius: 16
                color: "white"
                Image {
                    anchors.fill: parent
                    anchors.margins: 10
                    sourceSize: Qt.size(300, 300)
                    source: parent.parent.row.value ? "image://qr/" + encodeURIComponent(parent.parent.row.value) : ""
                    smooth: false
                    Accessible.role: Accessible.Graphic
                    Accessible.name: parent.parent.row.value || ""
                }
            }
        }
    }

    Component {
        id: headingRow
        ColumnLayout {
            id: r
            property var row: ({})
            spacing: 2
            OmviaText {
                Layout.fillWidth: true
                Layout.bottomMargin: r.row.subtitle ? 0 : 10
                visible: (r.row.title || "").length > 0
                text: r.row.title || ""
                role: "headline"
                horizontalAlignment: Text.AlignHCenter
                font.features: { "tnum": 1 }
                // The PIN keeps its digits in order in right-to-left languages.
                textFormat: Text.PlainText
                LayoutMirroring.enabled: false
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            OmviaText {
                Layout.fillWidth: true
                Layout.bottomMargin: 10
                visible: (r.row.subtitle || "").length > 0
                text: r.row.subtitle || ""
                role: "subhead"
                secondary: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
