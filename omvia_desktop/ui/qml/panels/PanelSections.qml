import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ".."

// Lays out a panel model's sections with the shared rows. Controls are
// rebuilt only when rows come or go (the model's `layout`); their values
// follow the model's `rows`. Every control reports the user's input to the
// model by row id; each row item carries its row id as objectName.
Column {
    id: root
    property var panel
    spacing: 18

    Repeater {
        model: root.panel ? root.panel.layout : []
        Column {
            id: section
            required property var modelData
            width: root.width
            OmviaSection {
                width: parent.width
                visible: !section.modelData.plain
                title: section.modelData.title || ""
                SectionRows { ids: section.modelData.plain ? [] : section.modelData.ids }
            }
            Column {
                width: parent.width
                visible: section.modelData.plain === true
                SectionRows { ids: section.modelData.plain ? section.modelData.ids : [] }
            }
        }
    }

    // One control per row id, of the row's kind.
    component SectionRows: Repeater {
        property var ids: []
        model: ids
        delegate: Component { Loader {
            id: holder
            required property string modelData
            readonly property var row: root.panel.rows[modelData] || ({})
            width: parent ? parent.width : 0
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
                item.objectName = holder.modelData;
                if (item.attachTrailing) item.attachTrailing();
            }
            height: item ? item.implicitHeight : 0
        } }
    }

    function keyed(options) {
        return (options || []).map(option => ({ key: option.key, text: option.label }));
    }
    function keyAt(row) {
        return row.index >= 0 ? row.options[row.index].key : undefined;
    }

    Component {
        id: plainRow
        OmviaRow {
            id: r
            property var row: ({})
            title: row.title || ""
            subtitle: row.subtitle || ""
            iconName: row.icon || ""
            tappable: row.tappable === true
            onTapped: root.panel.activate(row.id)
            // A row keeps its kind of trailing control; only its values change.
            function attachTrailing() {
                let control = null;
                if (row.trailingAction) {
                    control = trailingButton.createObject(r);
                    control.row = Qt.binding(() => r.row);
                } else if (row.trailingText) {
                    control = trailingText.createObject(r);
                    control.text = Qt.binding(() => strings.ltr(r.row.trailingText || ""));
                }
                trailing = control;
            }
        }
    }

    Component {
        id: trailingText
        OmviaText {
            role: "footnote"
            secondary: true
            horizontalAlignment: Text.AlignRight
        }
    }

    Component {
        id: trailingButton
        Button {
            id: b
            property var row: ({})
            readonly property var trailing: row.trailingAction || ({})
            objectName: trailing.id || ""
            flat: true
            text: trailing.label || ""
            icon.source: trailing.icon ? "image://icon/" + trailing.icon + "/" + String(Theme.accent).replace("#", "") : ""
            icon.color: "transparent"
            display: text.length > 0 ? AbstractButton.TextOnly : AbstractButton.IconOnly
            palette.buttonText: Theme.accent
            font.family: OmviaType.family
            focusPolicy: Qt.StrongFocus
            activeFocusOnTab: true
            ToolTip.visible: hovered && (trailing.tooltip || "").length > 0
            ToolTip.text: trailing.tooltip || ""
            ToolTip.delay: Theme.tooltipDelay
            Accessible.role: Accessible.Button
            Accessible.name: (trailing.tooltip || trailing.label || "") + ", " + (row.title || "")
            Accessible.onPressAction: clicked()
            onClicked: root.panel.activate(trailing.id)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }

    Component {
        id: switchRow
        SwitchRow {
            property var row: ({})
            title: row.title || ""
            subtitle: row.subtitle || ""
            value: row.value === true
            onToggled: wanted => root.panel.activate(row.id, wanted)
        }
    }

    Component {
        id: dropdownRow
        DropdownRow {
            property var row: ({})
            label: row.title || ""
            hint: row.subtitle || ""
            items: root.keyed(row.options)
            value: root.keyAt(row)
            onChosen: key => root.panel.activate(row.id, key)
        }
    }

    Component {
        id: choiceRow
        Item {
            id: c
            property var row: ({})
            implicitHeight: choice.implicitHeight + 16
            ChoiceRow {
                id: choice
                x: 16
                y: 8
                width: c.width - 28
                label: c.row.title || ""
                values: (c.row.options || []).map(option => option.key)
                labelOf: key => ((c.row.options || []).find(option => option.key === key) || { label: "" }).label
                value: root.keyAt(c.row)
                readOnly: c.row.enabled === false
                onChosen: key => root.panel.activate(c.row.id, key)
            }
        }
    }

    Component {
        id: sliderRow
        Item {
            id: s
            property var row: ({})
            implicitHeight: slider.implicitHeight + 12
            PanelSlider {
                id: slider
                x: 16
                y: 6
                width: s.width - 28
                row: s.row
                panel: root.panel
            }
        }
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
                Swatch {
                    required property var modelData
                    required property int index
                    objectName: "swatch" + index
                    swatchColor: modelData.color
                    name: modelData.color
                    selected: index === r.row.index
                    onClicked: root.panel.activate(r.row.id, modelData.key)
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
                    objectName: "chip:" + modelData.key
                    padding: 6
                    leftPadding: 12
                    rightPadding: 12
                    focusPolicy: Qt.StrongFocus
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
                        color: chip.selected ? Theme.accent : chip.hovered ? Theme.pressHighlight : Theme.hairline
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
            id: q
            property var row: ({})
            implicitHeight: 194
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
                    source: q.row.value ? "image://qr/" + encodeURIComponent(q.row.value) : ""
                    smooth: false
                    Accessible.role: Accessible.Graphic
                    Accessible.name: q.row.value || ""
                }
            }
        }
    }

    Component {
        id: headingRow
        Item {
            id: h
            property var row: ({})
            implicitHeight: (headingText.visible ? headingText.implicitHeight : 0) + (headingNote.visible ? headingNote.implicitHeight : 0) + 12
            OmviaText {
                id: headingText
                anchors { left: parent.left; right: parent.right; top: parent.top }
                visible: text.length > 0
                text: h.row.title || ""
                role: "headline"
                horizontalAlignment: Text.AlignHCenter
            }
            OmviaText {
                id: headingNote
                anchors { left: parent.left; right: parent.right; top: headingText.visible ? headingText.bottom : parent.top }
                visible: text.length > 0
                text: h.row.subtitle || ""
                role: "subhead"
                secondary: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }
}
