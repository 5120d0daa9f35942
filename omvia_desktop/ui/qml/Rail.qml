import QtQuick
import QtQuick.Layouts

// The column of panel buttons: pressing one opens its panel, pressing the
// open one collapses the side panel.
OmviaGlassPanel {
    id: rail
    property string selected: ""
    signal chosen(string panelId)

    radius: 22
    padding: 6
    contentItem: Column {
        spacing: 6
        Repeater {
            model: SidePanels.all
            OmviaGlassButton {
                objectName: "rail_" + modelData.id
                size: 40
                iconName: modelData.icon
                tooltip: strings.texts[modelData.label] || modelData.label
                selected: rail.selected === modelData.id
                onClicked: rail.chosen(modelData.id)
            }
        }
    }
}
