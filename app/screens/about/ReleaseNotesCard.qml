import QtQuick
import Velkani.Theme
import Velkani.L10n as L

// The release notes of the pending build: the heading with its number, the
// title when there is one and a bullet per note, shown as they come.
Rectangle {
    id: card

    // {build, title, lines}
    property var notes: ({})

    objectName: "update-release-notes"
    width: parent ? parent.width : 0
    implicitHeight: column.implicitHeight + 14 + 6
    radius: 16
    color: Theme.tokens.surface2
    border.width: 1
    border.color: Theme.tokens.border

    Column {
        id: column
        x: 16
        y: 14
        width: card.width - 32

        L.Text {
            objectName: "release-notes.heading"
            width: parent.width
            english: L.Lang.translate("What's new in build ", L.Lang.revision) + card.notes.build
            untranslated: true
            wrapMode: Text.Wrap
            color: Theme.tokens.ink
            font.pixelSize: 15
            font.bold: true
        }
        L.Text {
            objectName: "release-notes.title"
            visible: (card.notes.title || "") !== ""
            width: parent.width
            topPadding: 4
            english: card.notes.title || ""
            untranslated: true
            wrapMode: Text.Wrap
            color: Theme.tokens.ink2
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Item { width: 1; height: 10 }
        Repeater {
            model: card.notes.lines || []
            delegate: Row {
                required property string modelData
                width: column.width
                spacing: 8
                bottomPadding: 8
                L.Text {
                    english: "\u2022"
                    untranslated: true
                    color: Theme.tokens.ink
                    font.pixelSize: Math.round(13.5)
                    font.weight: Font.ExtraBold
                }
                L.Text {
                    objectName: "release-notes.item"
                    width: column.width - 16
                    english: modelData
                    untranslated: true
                    wrapMode: Text.Wrap
                    lineHeight: 1.45
                    color: Theme.tokens.ink2
                    font.pixelSize: Math.round(13.5)
                }
            }
        }
    }
}
