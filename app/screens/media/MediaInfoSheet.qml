import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The body of the "Media info" sheet for the message `messageId` of the chat
// `contactId` (or the opener's copy of it): one line per row, "Measuring…"
// while the photo's size is read, the note on what goes with the media,
// then Forward, Share and Copy info, each with the information text.
Column {
    id: body

    property alias contactId: info.contactId
    property alias messageId: info.messageId
    // The opener's copy of the message, for one that is not loaded.
    property alias heldMessage: info.heldMessage
    readonly property alias info: info

    // The action goes on from the window, which outlives the sheet.
    function closeAnd(action) {
        const anchor = body.Window.window ? body.Window.window.contentItem : body
        action(anchor)
        const route = KitScopes.routeOf(body)
        if (route)
            route.finish(undefined)
    }

    objectName: "media-info-sheet"
    width: parent ? parent.width : 360
    leftPadding: 20
    rightPadding: 20
    bottomPadding: 16
    spacing: 6

    MediaInfoController {
        id: info
    }
    Component.onCompleted: info.start()

    Repeater {
        model: info.rows
        delegate: Row {
            required property var modelData
            objectName: "media-info-row-" + modelData.key
            width: body.width - body.leftPadding - body.rightPadding
            Text {
                width: 118
                text: modelData.label
                font.pixelSize: 13
                font.bold: true
                color: Theme.tokens.muted
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "media-info-value-" + modelData.key
                width: parent.width - 118
                text: modelData.value
                font.pixelSize: 14
                color: Theme.tokens.ink
                wrapMode: Text.Wrap
            }
        }
    }

    L.Text {
        objectName: "media-info-measuring"
        visible: info.measuring
        english: "Measuring…"
        font.pixelSize: 13
        color: Theme.tokens.muted
    }

    Item { width: 1; height: 14 }

    L.Text {
        objectName: "media-info-share-note"
        visible: info.shareNote !== ""
        width: body.width - body.leftPadding - body.rightPadding
        english: info.shareNote
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Theme.tokens.muted
    }

    VelkaniButtonBar {
        width: body.width - body.leftPadding - body.rightPadding
        gap: 10

        VelkaniButton {
            objectName: "media-info-share-in"
            label: "Forward"
            icon: "arrow_forward"
            onClicked: body.closeAnd(anchor => info.forward(anchor))
        }
        VelkaniButton {
            objectName: "media-info-share-out"
            kind: "secondary"
            label: "Share"
            icon: "share"
            onClicked: info.share(body)
        }
        VelkaniButton {
            objectName: "media-info-copy"
            kind: "secondary"
            label: "Copy info"
            icon: "copy"
            onClicked: info.copyInfo(body)
        }
    }
}
