import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// One chat: the header, the banners, the message area and the composer
// area (or the blocked bar in its place), over the chat wallpaper. The
// controller holds the view state; this page only lays the bands out.
FocusScope {
    id: root

    property string contactId
    property string jumpTo
    property string replyTo

    objectName: "page.ChatDetailScreen"

    ConversationController {
        id: chat
        objectName: "conversation-controller"
        contactId: root.contactId
        jumpTo: root.jumpTo
        replyTo: root.replyTo
    }

    SelectionController {
        id: picks
        contactId: root.contactId
        pickedIds: chat.pickedIds
        onCleared: chat.clearPicks()
    }

    ChatBackdrop {
        anchors.fill: parent
        wallpaper: Theme.backdrop.wallpaper
        background: Theme.backdrop.background
        image: Theme.backdrop.image
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ConversationHeader {
            visible: !chat.selecting
            controller: chat
            Layout.fillWidth: true
            onGroupCallStarted: video => groupCall.calls.start(video)
        }
        // While rows are picked the selection bar stands in for the header.
        SelectionBar {
            visible: chat.selecting
            selection: picks
            Layout.fillWidth: true
        }
        // The hits of an in-chat search lead the column, above the banners.
        HitsBar {
            hits: chat.hits
            visible: chat.hits.shown
            Layout.fillWidth: true
        }
        ConversationBanners {
            controller: chat
            Layout.fillWidth: true
        }
        GroupCallBar {
            id: groupCall
            controller: chat
            Layout.fillWidth: true
        }
        // The peer asked for screenshot protection, which this device
        // cannot give: say so rather than pretend.
        L.Text {
            objectName: "capture-not-blocked"
            visible: chat.peerProtects
            english: "Screenshots are not blocked on this device."
            horizontalAlignment: Text.AlignHCenter
            color: Theme.tokens.muted
            font.pixelSize: 12
            topPadding: 4
            bottomPadding: 4
            Layout.fillWidth: true
        }
        MessageArea {
            objectName: "message-area"
            controller: chat
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        BlockedBar {
            controller: chat
            visible: chat.peerBlocked
            Layout.fillWidth: true
        }
        ColumnLayout {
            objectName: "composer-area"
            visible: !chat.peerBlocked
            spacing: 0
            Layout.fillWidth: true

            Rectangle {
                objectName: "scheduled-strip"
                visible: chat.scheduledCount > 0
                color: Theme.tokens.surface2
                implicitHeight: scheduledRow.implicitHeight + 16
                Layout.fillWidth: true
                TapHandler { onTapped: composerBar.schedule.showScheduledList() }
                Row {
                    id: scheduledRow
                    anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                    spacing: 8
                    // A clock face: the kit has no schedule icon.
                    Shape {
                        width: 18
                        height: 18
                        anchors.verticalCenter: parent.verticalCenter
                        ShapePath {
                            strokeColor: Theme.tokens.ink2
                            strokeWidth: 1.6
                            fillColor: "transparent"
                            capStyle: ShapePath.RoundCap
                            PathSvg { path: "M9 1.5 A7.5 7.5 0 1 1 8.99 1.5 Z M9 4.5 L9 9 L12 11" }
                        }
                    }
                    L.Text {
                        english: chat.scheduledCount + " scheduled — sends while the app is open · tap to manage"
                        color: Theme.tokens.ink2
                        font.pixelSize: 13
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
            ReplyPreview {
                controller: chat
                visible: chat.replyToId !== ""
                Layout.fillWidth: true
            }
            // The composer's link card and the mention suggestions.
            LinkCard {
                objectName: "composer-link-card"
                readonly property var card: composerBar.composer.linkCard
                visible: chat.composerShown && card.shown
                compact: true
                closable: true
                building: card.building
                host: card.host
                title: card.title
                description: card.description
                image: card.image
                onClosed: card.close()
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 6
            }
            MentionSuggestions {
                composer: composerBar.composer
                visible: chat.composerShown && composerBar.composer.mentions.open
                Layout.fillWidth: true
            }
            Composer {
                id: composerBar
                controller: chat
                visible: chat.composerShown
                Layout.fillWidth: true
            }
            L.Text {
                objectName: "group-read-only"
                visible: !chat.composerShown
                english: chat.readOnlyNote
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: Theme.tokens.muted
                font.pixelSize: 14
                topPadding: 14
                bottomPadding: 14
                leftPadding: 16
                rightPadding: 16
                Layout.fillWidth: true
            }
        }
    }

    // Files dragged in from the desktop go to this chat; not to a Focus collection.
    DropZoneArea {
        objectName: "conversation-drop-zone"
        anchors.fill: parent
        dropEnabled: !chat.isFocus
        label: L.Lang.translate("Drop to send to ", L.Lang.revision) + chat.displayName
        onDropped: (paths, folders) => composerBar.pasteDrop.sendDropped(paths, folders)
    }
}
