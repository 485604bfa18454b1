import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// One text in the chrome dialog: a head with the icon, title and subtitle,
// the text (selectable only when it may be exported) or its editor, and the
// actions. Opened by showTextPopup with its controller.
ChromeDialog {
    id: popup

    property TextPopupController controller

    readonly property color deepBrand: Theme.dark ? KitTokens.tokens.brand : KitTokens.tokens.accent

    content: Component {
        Item {
            id: pane

            readonly property real cap: (popup.parent ? popup.parent.height : 0) * 0.78
            readonly property real bodyNeed: popup.controller.editing
                ? (editor.item ? editor.item.implicitHeight : 0)
                : (viewText.visible ? viewText.implicitHeight : placeholder.implicitHeight)

            implicitHeight: Math.min(cap, 20 + head.height + 14 + bodyNeed + 16 + bar.implicitHeight + 20)

            Item {
                id: head
                x: 20
                y: 20
                width: parent.width - 40
                height: Math.max(38, titles.implicitHeight)

                IconOrb {
                    id: orb
                    anchors.verticalCenter: parent.verticalCenter
                    icon: popup.controller.icon
                    accent: popup.deepBrand
                    diameter: 38
                }
                Column {
                    id: titles
                    anchors { left: orb.right; leftMargin: 10; right: close.left; verticalCenter: parent.verticalCenter }

                    L.Text {
                        objectName: "text-popup-title"
                        width: parent.width
                        english: popup.controller.title
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        font.pixelSize: 16
                        font.weight: Font.ExtraBold
                        color: Theme.tokens.ink
                    }
                    L.Text {
                        objectName: "text-popup-subtitle"
                        visible: popup.controller.subtitle !== ""
                        width: parent.width
                        english: popup.controller.subtitle
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: Theme.tokens.muted
                    }
                }
                SheetCloseButton {
                    id: close
                    objectName: "text-popup-close"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                }
            }

            Flickable {
                id: scroller
                objectName: "text-popup-body"
                anchors { left: parent.left; right: parent.right; top: head.bottom; bottom: barHolder.top
                    leftMargin: 20; rightMargin: 20; topMargin: 14; bottomMargin: 16 }
                contentHeight: pane.bodyNeed
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                // The user's own text: never looked up in the language pack.
                TextEdit {
                    id: viewText
                    objectName: "text-popup-text"
                    visible: !popup.controller.editing && popup.controller.text.trim() !== ""
                    width: scroller.width
                    text: popup.controller.text
                    readOnly: true
                    selectByMouse: popup.controller.allowExport
                    persistentSelection: popup.controller.allowExport
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font.pixelSize: Math.round(14.5)
                    color: Theme.tokens.ink
                }
                L.Text {
                    id: placeholder
                    objectName: "text-popup-placeholder"
                    visible: !popup.controller.editing && popup.controller.text.trim() === ""
                    width: scroller.width
                    english: "— nothing here yet —"
                    wrapMode: Text.Wrap
                    font.pixelSize: Math.round(14.5)
                    color: Theme.tokens.muted
                }
                // A fresh editor each time editing starts, holding the text.
                Loader {
                    id: editor
                    active: popup.controller.editing
                    width: scroller.width
                    sourceComponent: TextArea {
                        objectName: "text-popup-editor"
                        focus: true
                        wrapMode: TextEdit.Wrap
                        selectByMouse: popup.controller.allowExport
                        persistentSelection: popup.controller.allowExport
                        font.pixelSize: Math.round(14.5)
                        color: Theme.tokens.ink
                        // Six lines at least, growing with the text.
                        implicitHeight: Math.max(contentHeight + topPadding + bottomPadding,
                            6 * 14.5 * 1.45 + topPadding + bottomPadding)
                        background: Rectangle {
                            radius: 10
                            color: "transparent"
                            border.width: 1
                            border.color: Theme.tokens.border
                        }
                        // Holds the text as it was when editing started; not bound to it.
                        Component.onCompleted: {
                            text = popup.controller.text
                            forceActiveFocus()
                        }
                    }
                }
            }

            Item {
                id: barHolder
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 20; rightMargin: 20; bottomMargin: 20 }
                height: bar.implicitHeight

                VelkaniButtonBar {
                    id: bar
                    objectName: "text-popup-actions"
                    width: parent.width
                    gap: 10
                    buttons: [saveButton, cancelButton, copyButton, shareButton, editButton].filter(b => b.shown)
                }
            }

            Item {
                visible: false

                VelkaniButton {
                    id: saveButton
                    readonly property bool shown: popup.controller.editing
                    objectName: "text-popup-save"
                    visible: shown
                    label: popup.controller.saving ? "Saving…" : "Save"
                    icon: "check"
                    enabled: !popup.controller.saving
                    onClicked: popup.controller.save(popup.contentItem, editor.item ? editor.item.text : popup.controller.text)
                }
                VelkaniButton {
                    id: cancelButton
                    readonly property bool shown: popup.controller.editing
                    objectName: "text-popup-cancel"
                    visible: shown
                    label: "Cancel"
                    icon: "close"
                    kind: "secondary"
                    onClicked: popup.controller.cancelEdit()
                }
                VelkaniButton {
                    id: copyButton
                    readonly property bool shown: !popup.controller.editing && popup.controller.allowExport
                    objectName: "text-popup-copy"
                    visible: shown
                    label: "Copy"
                    icon: "copy"
                    onClicked: popup.controller.copy(popup.contentItem)
                }
                VelkaniButton {
                    id: shareButton
                    readonly property bool shown: !popup.controller.editing && popup.controller.allowExport
                    objectName: "text-popup-share"
                    visible: shown
                    label: "Share"
                    icon: "share"
                    kind: "secondary"
                    onClicked: popup.controller.share(popup.contentItem)
                }
                VelkaniButton {
                    id: editButton
                    readonly property bool shown: !popup.controller.editing && popup.controller.editable
                    objectName: "text-popup-edit"
                    visible: shown
                    label: "Edit"
                    icon: "edit"
                    kind: "secondary"
                    onClicked: popup.controller.edit()
                }
            }
        }
    }

    Connections {
        target: popup.controller
        function onHandOverRequested() { popup.finish(undefined) }
    }
}
