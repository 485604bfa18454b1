import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// A form sheet in a desktop panel: the heading with a gradient icon, the
// note, the fields (a prompt's text field, or `fields`), the error sentence
// and the confirm and cancel actions. Confirm runs the form's submit step;
// an error keeps the sheet open, success closes it with the prompt's value
// (true for other forms). Cancel, the corner button and a click outside
// close it with nothing.
SheetRoute {
    id: route

    property string icon
    property string confirmLabel: "Save"
    property string note
    property Component fields
    property bool prompt: false
    property string hint
    property string initial
    property bool obscure: false
    property int maxLength: 0
    property int maxLines: 1
    readonly property FormSubmit form: FormSubmit {}

    headed: false
    showClose: dismissible
    content: formBody

    onClosed: form.abandon()

    Connections {
        target: route.form
        function onSucceeded() {
            route.finish(route.form.value !== undefined ? route.form.value : true)
        }
    }

    Component {
        id: formBody

        Column {
            id: column
            width: parent ? parent.width : 360

            Item {
                width: parent.width
                height: Math.max(head.implicitHeight, close.implicitHeight) + 20

                GradientIcon {
                    id: headIcon
                    anchors { left: parent.left; leftMargin: 20; verticalCenter: head.verticalCenter }
                    name: route.icon
                    size: 22
                }
                L.Text {
                    id: head
                    objectName: "form-title"
                    anchors { left: headIcon.right; leftMargin: 10; right: close.left; top: parent.top; topMargin: 16 }
                    english: route.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: KitTokens.tokens.ink
                    font.pixelSize: 16
                    font.weight: Font.ExtraBold
                }
                SheetCloseButton {
                    id: close
                    anchors { right: parent.right; rightMargin: 12; top: parent.top; topMargin: 16 }
                    handler: () => route.finish(undefined)
                }
            }
            L.Text {
                objectName: "form-note"
                visible: route.note !== ""
                x: 20
                width: parent.width - 40
                bottomPadding: 8
                english: route.note
                wrapMode: Text.Wrap
                lineHeight: 1.4
                color: KitTokens.tokens.ink2
                font.pixelSize: 13
            }
            Item {
                width: parent.width
                height: fieldSlot.height + 4

                PromptField {
                    id: promptField
                    visible: route.prompt
                    x: 20
                    y: 4
                    width: parent.width - 40
                    englishHint: route.hint
                    initial: route.initial
                    obscure: route.obscure
                    maxLength: route.maxLength
                    maxLines: route.maxLines
                    onTextChanged: route.form.text = text
                    Component.onCompleted: route.form.text = text
                }
                Loader {
                    id: fieldSlot
                    x: 20
                    y: 4
                    width: parent.width - 40
                    height: route.prompt ? promptField.implicitHeight : (item ? item.implicitHeight : 0)
                    sourceComponent: route.prompt ? null : route.fields
                }
            }
            L.Text {
                objectName: "form-error"
                visible: route.form.error !== ""
                x: 20
                width: parent.width - 40
                topPadding: 8
                english: route.form.error
                wrapMode: Text.Wrap
                color: KitTokens.tokens.danger
                font.pixelSize: Math.round(12.5)
            }
            Item {
                width: parent.width
                height: actions.implicitHeight + 30

                VelkaniButtonBar {
                    id: actions
                    anchors { left: parent.left; right: parent.right; leftMargin: 20; rightMargin: 20; top: parent.top; topMargin: 14 }
                    gap: 10

                    DialogPrimaryAction {
                        objectName: "form-confirm"
                        label: route.confirmLabel
                        enabled: !route.form.busy
                        onClicked: route.form.confirm()
                    }
                    KitTextButton {
                        objectName: "form-cancel"
                        label: "Cancel"
                        onClicked: route.finish(undefined)
                    }
                }
            }
        }
    }
}
