import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ".."

// A modal dialog asking for one name: the field is focused at once, Enter or
// "Save" accepts, "Cancel", Escape or a click outside dismiss. `clean` tells
// what a typed text would be saved as; Save is offered only when that is not
// empty, and Enter on such a text just closes the dialog.
Dialog {
    id: dialog
    property string text
    property string placeholder
    property int maximumLength: 63
    property var clean: typed => typed.trim()
    signal saved(string name)

    readonly property bool acceptable: clean(field.text).length > 0

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(400, (parent ? parent.width : 400) - 32)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 20

    function save() {
        const typed = field.text;
        close();
        if (clean(typed).length > 0)
            saved(typed);
    }

    onAboutToShow: { field.text = dialog.text; }
    onOpened: { field.forceActiveFocus(); field.selectAll(); }

    background: Rectangle {
        radius: 16
        color: Theme.surface
        border.width: 0.5
        border.color: Theme.hairline
    }
    header: OmviaText {
        padding: 20
        bottomPadding: 0
        text: dialog.title
        role: "title2"
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    contentItem: TextField {
        id: field
        objectName: "nameField"
        placeholderText: dialog.placeholder
        maximumLength: dialog.maximumLength
        selectByMouse: true
        color: Theme.primaryText
        placeholderTextColor: Theme.secondaryText
        Accessible.role: Accessible.EditableText
        Accessible.name: dialog.title
        Keys.onReturnPressed: dialog.save()
        Keys.onEnterPressed: dialog.save()
        background: Rectangle {
            implicitHeight: 36
            radius: 8
            color: Theme.hairline
            border.width: field.activeFocus ? 2 : 0
            border.color: Theme.accent
        }
    }

    footer: DialogButtonBox {
        padding: 12
        background: null
        Button {
            objectName: "cancelButton"
            text: strings.texts.cancel
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Accessible.name: text
            Accessible.onPressAction: dialog.reject()
        }
        Button {
            objectName: "saveButton"
            text: strings.texts.save
            highlighted: true
            enabled: dialog.acceptable
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.name: text
            Accessible.onPressAction: dialog.save()
        }
        onAccepted: dialog.save()
        onRejected: dialog.close()
    }
}
