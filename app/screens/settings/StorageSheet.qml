import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The storage sheet's body: what is stored and how large, the database's
// health, and the check, clear and compact actions.
SheetScroll {
    id: body

    objectName: "storage-sheet"
    width: parent ? parent.width : 480

    StorageSheetController { id: storage }

    component Heading: L.Text {
        width: parent.width
        leftPadding: 20
        topPadding: 18
        bottomPadding: 6
        color: Theme.tokens.muted
        font.pixelSize: Math.round(11.5)
        font.bold: true
        font.letterSpacing: 0.6
    }

    component ActionRow: Item {
        id: action
        property string icon
        property string title
        property string explanation
        property string button
        signal pressed()
        width: parent.width
        height: Math.max(texts.implicitHeight, go.implicitHeight) + 20
        KitIcon {
            id: glyph
            anchors { left: parent.left; leftMargin: 20; top: parent.top; topMargin: 12 }
            name: action.icon
            size: 22
            color: Theme.tokens.ink2
        }
        Column {
            id: texts
            anchors { left: glyph.right; leftMargin: 14; right: go.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
            spacing: 2
            L.Text {
                width: parent.width
                english: action.title
                color: Theme.tokens.ink
                font.pixelSize: 14
                font.bold: true
                wrapMode: Text.Wrap
            }
            L.Text {
                width: parent.width
                english: action.explanation
                color: Theme.tokens.muted
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
        VelkaniButton {
            id: go
            objectName: "storage." + action.button.toLowerCase()
            anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
            label: action.button
            onClicked: action.pressed()
        }
    }

    L.Text {
        width: parent.width
        leftPadding: 20
        rightPadding: 20
        topPadding: 4
        english: "Everything below but Temporary is sealed at rest \u2014 these are the encrypted bytes as the disk holds them. Temporary holds short-lived open copies made for sharing and playback."
        color: Theme.tokens.ink2
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }

    Item {
        visible: !storage.ready
        width: parent.width
        height: 96
        KitSpinner {
            objectName: "storage.spinner"
            anchors.centerIn: parent
            color: Theme.tokens.accent
            size: 28
        }
    }

    Column {
        objectName: "storage.figures"
        visible: storage.ready
        width: parent.width

        Heading { english: "WHAT IS STORED" }
        Repeater {
            model: storage.parts
            delegate: Item {
                required property var modelData
                required property int index
                objectName: "storage.part." + index
                width: parent.width
                height: 34
                Text {
                    objectName: "storage.part-label"
                    anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
                    text: modelData.label
                    color: Theme.tokens.ink
                    font.pixelSize: 14
                }
                Text {
                    objectName: "storage.part-size"
                    anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                    text: modelData.size
                    color: Theme.tokens.ink2
                    font.pixelSize: 14
                    font.bold: true
                }
            }
        }

        Heading { visible: storage.hasHealth; english: "HEALTH" }
        Text {
            objectName: "storage.health"
            visible: storage.hasHealth
            width: parent.width
            leftPadding: 20
            rightPadding: 20
            text: storage.healthLine
            color: Theme.tokens.ink2
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
        Rectangle {
            visible: storage.compactHint
            x: 20
            width: parent.width - 40
            height: visible ? hint.implicitHeight + 16 : 0
            radius: 10
            color: Qt.rgba(Theme.tokens.accent.r, Theme.tokens.accent.g, Theme.tokens.accent.b, 0.12)
            L.Text {
                id: hint
                objectName: "storage.compact-hint"
                anchors { left: parent.left; right: parent.right; margins: 10; verticalCenter: parent.verticalCenter }
                english: "Compact is worth it \u2014 more than a fifth of the file is free space."
                color: Theme.tokens.ink
                font.pixelSize: 13
                font.bold: true
                wrapMode: Text.Wrap
            }
        }

        Heading { english: "ACTIONS" }
        ActionRow {
            icon: "verified_user"
            title: "Check integrity"
            explanation: "Reads every page of the sealed database and reports whether it is intact. Changes nothing."
            button: "Check"
            onPressed: storage.check(body)
        }
        ActionRow {
            icon: "delete"
            title: "Clear temporary files"
            explanation: "Deletes the scratch files left by sharing, recording and updates that are older than an hour. Your chats and media are untouched."
            button: "Clear"
            onPressed: storage.clear(body)
        }
        ActionRow {
            icon: "archive"
            title: "Compact the database"
            explanation: "Rebuilds the database so space from deleted and expired messages returns to the device. Nothing about your chats changes."
            button: "Compact"
            onPressed: {
                // The sheet goes first; the outcome shows on the screen below.
                const messenger = NoticeSlot.messengerOf(body)
                const route = KitScopes.routeOf(body)
                if (route)
                    route.finish(true)
                storage.compact(messenger)
            }
        }
        Item { width: 1; height: 16 }
    }
}
