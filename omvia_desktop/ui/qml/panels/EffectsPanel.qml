import QtQuick
import QtQuick.Dialogs

// Background, chroma key, beautify and auto-framing, overlay and time-lapse;
// pictures are chosen with the system's file dialog.
Column {
    id: panel
    property var model: panels.effects
    PanelSections {
        width: panel.width
        panel: panel.model
    }

    FileDialog {
        id: imageDialog
        objectName: "imageDialog"
        property string purpose
        fileMode: FileDialog.OpenFile
        nameFilters: ["images (*.png *.jpg *.jpeg *.bmp *.webp)"]
        onAccepted: {
            if (purpose === "background")
                panel.model.chooseBackgroundImage(selectedFile.toString());
            else
                panel.model.chooseOverlayImage(selectedFile.toString());
        }
    }

    Connections {
        target: panel.model
        function onImageChoiceRequested(purpose) {
            imageDialog.purpose = purpose;
            imageDialog.title = strings.texts.chooseImage;
            imageDialog.open();
        }
    }
}
