import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The transcript-language picker's body: what recognition is, then the
// device's language and every offered language with its status; a tap
// stores the choice and closes the sheet.
SheetScroll {
    id: body

    objectName: "transcript-language-sheet"
    width: parent ? parent.width : 480

    TranscriptLanguageController { id: picker }

    L.Text {
        width: parent.width
        leftPadding: 20
        rightPadding: 20
        topPadding: 4
        bottomPadding: 10
        english: "The language spoken in your calls. Recognition runs on this " + L.Lang.translate("device", L.Lang.revision)
            + " with its own speech engine; a language pack downloads once, from the " + L.Lang.translate("device", L.Lang.revision)
            + "'s own settings, never from us."
        color: Theme.tokens.ink2
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }

    Repeater {
        model: picker.rows
        delegate: Item {
            id: row
            required property var modelData
            required property int index
            objectName: "transcript-language.row." + (modelData.tag === "" ? "device" : modelData.tag)
            width: parent.width
            height: 46

            SettingsRadioMark {
                id: mark
                objectName: "transcript-language.mark"
                anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
                selected: row.modelData.selected
            }
            Text {
                objectName: "transcript-language.label"
                anchors { left: mark.right; leftMargin: 14; right: status.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
                text: row.modelData.label
                elide: Text.ElideRight
                color: Theme.tokens.ink
                font.pixelSize: 14
                font.bold: row.modelData.selected
            }
            Text {
                id: status
                objectName: "transcript-language.status"
                anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                visible: text !== ""
                text: row.modelData.status
                color: row.modelData.status === L.Lang.translate("ready", L.Lang.revision) ? Theme.tokens.green : Theme.tokens.muted
                font.pixelSize: 12
            }
            TapHandler {
                onTapped: {
                    picker.choose(row.modelData.tag)
                    const route = KitScopes.routeOf(body)
                    if (route)
                        route.finish(true)
                }
            }
        }
    }
    Item { width: 1; height: 12 }
}
