import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The in-chat search, opened by name from the chat menu with the chat's
// `contactId` and the screen's `hits`: by text or by label, on this device
// only. What it finds closes the sheet and becomes the screen's hits.
Rectangle {
    id: sheet

    property string contactId
    property alias hits: search.hits

    function close() {
        search.close()
        if (sheet.StackView.view)
            sheet.StackView.view.pop()
    }

    objectName: "chat-search-sheet"
    color: Theme.tokens.surface

    ChatSearchController {
        id: search
        onFound: sheet.close()
    }

    Column {
        width: Math.min(parent.width, 720)
        anchors.horizontalCenter: parent.horizontalCenter
        topPadding: 16
        bottomPadding: 16
        spacing: 12

        Item {
            width: parent.width
            height: 44

            Row {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                KitIcon { anchors.verticalCenter: parent.verticalCenter; name: "search"; size: 22; color: Theme.tokens.ink2 }
                VelkaniCapsule {
                    objectName: "search-mode-text"
                    anchors.verticalCenter: parent.verticalCenter
                    label: "Text"
                    selected: !search.labelsMode
                    onTapped: search.labelsMode = false
                }
                VelkaniCapsule {
                    objectName: "search-mode-labels"
                    anchors.verticalCenter: parent.verticalCenter
                    label: "Labels"
                    icon: "badge"
                    selected: search.labelsMode
                    onTapped: search.labelsMode = true
                }
            }
            SheetCloseButton {
                objectName: "search-close"
                anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                handler: () => sheet.close()
            }
        }

        VelkaniSearchField {
            id: field
            objectName: "search-text-field"
            visible: !search.labelsMode
            x: 20
            width: parent.width - 40
            hint: "Search messages and attachment names"
            autofocus: true
            onEdited: search.clearNote()
            onSubmitted: search.run(field.text)
        }
        CardNote {
            objectName: "search-no-labels"
            visible: search.labelsMode && search.labels.length === 0
            x: 20
            width: parent.width - 40
            text: "No labels in this chat yet — long-press a message and choose Label."
        }
        VelkaniSelect {
            objectName: "search-label-select"
            visible: search.labelsMode && search.labels.length > 0
            x: 20
            width: parent.width - 40
            items: [""].concat(search.labels)
            value: search.label
            labelOf: v => v === "" ? L.Lang.translate("Choose a label", L.Lang.revision) : String(v)
            onChanged: v => search.label = v
        }
        CardNote {
            objectName: "search-note"
            visible: search.note !== ""
            x: 20
            width: parent.width - 40
            text: search.note
        }
        VelkaniButton {
            objectName: "search-go"
            x: 20
            width: parent.width - 40
            label: "Search"
            icon: "search"
            busy: search.busy
            enabled: !(search.labelsMode && search.labels.length === 0)
            onClicked: search.run(field.text)
        }
        L.Text {
            x: 20
            width: parent.width - 40
            english: "Search is on-device only — the relay never sees it."
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.tokens.muted
        }
    }
}
