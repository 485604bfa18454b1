import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The call note editor: a Title of at most 60 characters and the Note as
// typed; Save stores it, Delete (only when editing) asks first. Nothing is
// stored until Save; closing otherwise drops the typed text.
CallLayerSheet {
    id: editor

    // The key of the note edited; empty for a new note.
    property string noteId: ""
    property string title: ""
    property string body: ""
    property string initialTitle: ""
    property string call: ""
    property string rec: ""

    objectName: "call.note-editor"
    heading: noteId === "" ? "New call note" : "Edit call note"

    CallNoteEditorController {
        id: notes
        noteId: editor.noteId
        call: editor.call
        rec: editor.rec
    }

    Component.onCompleted: {
        titleField.text = notes.startTitle(editor.title, editor.initialTitle)
        bodyField.text = editor.body
        if (editor.noteId === "")
            titleField.forceActiveFocus()
    }

    Column {
        width: editor.contentWidth
        spacing: 12

        L.Text { english: "Title"; font.pointSize: 12.5 * 0.75; color: KitTokens.tokens.ink2 }
        TextField {
            id: titleField
            objectName: "call.note-title"
            width: parent.width
            maximumLength: notes.titleMax
            color: KitTokens.tokens.ink
            background: Rectangle { radius: 12; color: KitTokens.tokens.surface2 }
        }
        L.Text { english: "Note"; font.pointSize: 12.5 * 0.75; color: KitTokens.tokens.ink2 }
        ScrollView {
            width: parent.width
            height: Math.min(6, Math.max(3, bodyField.lineCount)) * 20 + 16
            TextArea {
                id: bodyField
                objectName: "call.note-body"
                wrapMode: TextEdit.Wrap
                placeholderText: L.Lang.translate("What do you want to remember about this call?", L.Lang.revision)
                placeholderTextColor: KitTokens.tokens.muted
                color: KitTokens.tokens.ink
                background: Rectangle { radius: 12; color: KitTokens.tokens.surface2 }
            }
        }
        VelkaniButtonBar {
            width: parent.width
            gap: 10
            VelkaniButton {
                objectName: "call.note-save"
                label: "Save"
                kind: "primary"
                onClicked: {
                    notes.save(titleField.text, bodyField.text)
                    editor.close()
                }
            }
            VelkaniButton {
                objectName: "call.note-delete"
                visible: editor.noteId !== ""
                label: "Delete"
                kind: "danger"
                onClicked: {
                    const route = Sheets.confirm(editor, {
                        title: "Delete note?",
                        body: L.Lang.translate("This removes the note from this device.", L.Lang.revision),
                        confirmLabel: "Delete",
                        danger: true
                    })
                    route.objectName = "call.note-delete-confirm"
                    route.finished.connect(confirmed => {
                        if (confirmed !== true)
                            return
                        notes.remove()
                        editor.close()
                    })
                }
            }
        }
    }
}
