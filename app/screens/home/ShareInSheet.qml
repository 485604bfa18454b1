import QtQuick
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The "Send to" sheet for items shared into the app: the chat picker with
// a summary of the items, a discard and the empty-list texts. Sending
// closes it with the ticked chats' ids; closing it keeps the items.
Item {
    id: sheet

    objectName: "share-in-sheet"
    implicitWidth: 480
    implicitHeight: 600

    function finish(value) {
        const route = KitScopes.routeOf(sheet)
        if (route)
            route.finish(value)
    }

    ShareInSheetController {
        id: share
    }

    ForwardPicker {
        objectName: "share-in-picker"
        anchors.fill: parent
        color: "transparent"
        title: "Send to"
        verb: "Send to"
        answersPick: true
        note: "Closing keeps it for later"
        noteKey: "share-in-note"
        onChosen: ids => sheet.finish(ids)

        header: Item {
            implicitHeight: summaryRow.height + 8
            Row {
                id: summaryRow
                x: 20
                width: parent.width - 40
                spacing: 10
                GradientIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "share"
                    size: 18
                }
                L.Text {
                    objectName: "share-in-summary"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 28
                    english: share.summary
                    untranslated: true
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: KitTokens.tokens.muted
                }
            }
        }

        extraAction: VelkaniButton {
            objectName: "share-in-discard"
            label: "Discard"
            icon: "delete"
            kind: "danger"
            onClicked: share.discard(sheet)
        }

        empty: Column {
            spacing: 14
            L.Text {
                objectName: "share-in-empty"
                x: 24
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                english: share.dataReady
                    ? "No :Handles to send to yet. Add one and come back — this share is kept for you until then."
                    : "Loading your :Handles…"
                wrapMode: Text.Wrap
                lineHeight: 1.45
                font.pixelSize: 14
                color: KitTokens.tokens.muted
            }
            VelkaniButton {
                objectName: "share-in-add-handle"
                anchors.horizontalCenter: parent.horizontalCenter
                label: "Add a :Handle"
                onClicked: {
                    AddContact.showAddContactSheet(sheet)
                    sheet.finish(undefined)
                }
            }
        }
    }
}
