import QtQuick
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// A call note that belongs to no recording, in the Records view: its title
// (or "Call note"), up to two lines of its text (or the hint for an empty
// note) and when it was written. A tap asks to open it.
SurfaceCard {
    id: row

    property string noteKey
    property string title
    property string body
    property real ts: 0

    signal opened()

    CallNoteEditorController { id: texts }

    objectName: "call.note-row"
    outlined: true
    width: parent ? parent.width : 320
    height: content.implicitHeight + 24

    Row {
        id: content
        width: parent.width
        spacing: 12

        IconOrb { icon: "edit"; diameter: 44 }
        Column {
            width: content.width - 56
            spacing: 2
            L.Text {
                objectName: "call.note-row-title"
                english: texts.rowTitle(row.title)
                untranslated: true
                width: parent.width
                elide: Text.ElideRight
                maximumLineCount: 1
                font.bold: true
                font.pixelSize: 15
                color: KitTokens.tokens.ink
            }
            L.Text {
                objectName: "call.note-row-text"
                english: texts.rowText(row.body)
                untranslated: true
                width: parent.width
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
                font.pixelSize: 13
                color: KitTokens.tokens.ink2
            }
            L.Text {
                english: new Date(row.ts).toLocaleString(Qt.locale(), Locale.ShortFormat)
                untranslated: true
                font.pointSize: 11.5 * 0.75
                color: KitTokens.tokens.muted
            }
        }
    }
    TapHandler { onTapped: row.opened() }
}
