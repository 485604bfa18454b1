import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The posts of a public Echo that wait for review, each with Approve and
// Reject; follows the state, so an approved or rejected post leaves the list.
DesktopRoute {
    id: route

    property string echoId

    ReviewQueueController {
        id: controller
        echoId: route.echoId
        page: panel
    }

    ChromeSurface {
        id: panel
        objectName: "review-queue"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: Math.min(560, parent.width - 24)
        height: parent.height * 0.7

        Item {
            id: header
            width: parent.width
            height: 50
            L.Text {
                objectName: "queue-header"
                x: 15
                y: 14
                width: parent.width - 70
                english: controller.header
                untranslated: true
                elide: Text.ElideRight
                color: Theme.tokens.ink
                font.pixelSize: 15
                font.weight: Font.ExtraBold
            }
            SheetCloseButton { objectName: "queue-close"; anchors { right: parent.right; rightMargin: 8; top: parent.top; topMargin: 4 } }
        }
        L.Text {
            id: explanation
            objectName: "queue-explanation"
            anchors { top: header.bottom; left: parent.left; right: parent.right; leftMargin: 15; rightMargin: 15 }
            english: controller.explanation
            untranslated: true
            wrapMode: Text.Wrap
            lineHeight: 1.35
            color: Theme.tokens.muted
            font.pixelSize: 12
            bottomPadding: 8
        }
        L.Text {
            objectName: "queue-empty"
            visible: controller.waiting === 0
            anchors.centerIn: parent
            english: "Nothing waiting."
            color: Theme.tokens.muted
        }
        ListView {
            id: cards
            objectName: "queue-list"
            visible: controller.waiting > 0
            anchors { top: explanation.bottom; left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 12; rightMargin: 12; topMargin: 4; bottomMargin: 16 }
            clip: true
            spacing: 10
            model: controller.cards
            ScrollBar.vertical: ScrollBar { }
            delegate: Rectangle {
                id: card
                required property var modelData
                objectName: "queue-card-" + modelData.id
                width: cards.width
                height: content.implicitHeight + 20
                radius: 14
                color: Theme.tokens.surface2
                Column {
                    id: content
                    x: 14
                    y: 12
                    width: parent.width - 26
                    spacing: 4
                    Item {
                        width: parent.width
                        height: 24
                        Row {
                            spacing: 8
                            WaveMark { tag: card.modelData.tag; avatar: card.modelData.avatar; badge: card.modelData.badge; size: 22 }
                            L.Text {
                                objectName: "queue-kind-" + card.modelData.id
                                english: card.modelData.kind
                                color: Theme.tokens.muted
                                font.pixelSize: 11
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        L.Text {
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            english: card.modelData.time
                            untranslated: true
                            color: Theme.tokens.muted
                            font.pixelSize: 11
                        }
                    }
                    TextEdit {
                        visible: card.modelData.title !== ""
                        width: parent.width
                        text: card.modelData.title
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        color: Theme.tokens.ink
                        font.pixelSize: 16
                        font.weight: Font.ExtraBold
                    }
                    EchoMarkdown {
                        visible: card.modelData.body !== ""
                        maxWidth: parent.width
                        source: visible ? card.modelData.body : ""
                        size: 14
                    }
                    EchoMediaCarousel {
                        width: parent.width
                        pictures: card.modelData.pictures
                        clipUrl: card.modelData.clipUrl
                        posterUrl: card.modelData.posterUrl
                        stripHeight: 200
                    }
                    Row {
                        visible: card.modelData.hasLink
                        spacing: 4
                        KitIcon { name: "link"; size: 15; color: Theme.tokens.muted }
                        L.Text {
                            english: "Carries a link — open it from the post to check where it goes."
                            color: Theme.tokens.muted
                            font.pixelSize: 11
                        }
                    }
                    Row {
                        spacing: 4
                        KitTextButton {
                            objectName: "queue-approve-" + card.modelData.id
                            label: "Approve"
                            ink: Theme.tokens.green
                            onClicked: controller.approve(card.modelData.id)
                        }
                        KitTextButton {
                            objectName: "queue-reject-" + card.modelData.id
                            label: "Reject"
                            ink: Theme.tokens.danger
                            onClicked: controller.reject(card.modelData.id)
                        }
                    }
                }
            }
        }
    }
}
