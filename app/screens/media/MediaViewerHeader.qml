import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The black bar on top of every full-screen media viewer: the actions menu,
// the button that reuses a photo as an avatar or a Flash, the information
// button (not for view-once), the page counter and the
// close button. Without a message only the close button shows. The delete
// is the viewer's: the header asks for it over `deleteAsked`.
Rectangle {
    id: header

    property string contactId
    property string messageId
    // The viewer's copy of the message, for one not among the loaded ones.
    property var heldMessage
    property string counter
    property bool canDelete: false
    property var onClose: null
    signal deleteAsked(string messageId)

    objectName: "media-header"
    color: "black"
    // At least 44 px, and tall enough for its buttons with the bar's padding.
    implicitHeight: Math.max(44, row.implicitHeight + 12)

    MediaViewerController {
        id: viewer
        contactId: header.contactId
        messageId: header.messageId
        heldMessage: header.heldMessage
        canDelete: header.canDelete
        onDeleteAsked: (id) => header.deleteAsked(id)
    }

    RowLayout {
        id: row
        anchors { fill: parent; leftMargin: 10; rightMargin: 10; topMargin: 6; bottomMargin: 6 }
        spacing: 10

        MediaActionIcon {
            id: menuButton
            objectName: "media-actions"
            visible: header.messageId !== "" && viewer.verbs.length > 0
            icon: "more_vert"
            tooltip: "Media actions"
            onTapped: menu.open()

            Menu {
                id: menu
                objectName: "media-actions-menu"
                y: menuButton.height
                Repeater {
                    model: viewer.verbs
                    MenuItem {
                        required property string modelData
                        objectName: "media-verb-" + modelData
                        height: 48
                        text: viewer.verbLabel(modelData)
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        palette.windowText: modelData === "delete" ? Theme.tokens.danger : Theme.tokens.ink
                        onTriggered: viewer.run(modelData, header)
                    }
                }
            }
        }

        // Reusing the photo: as the user's avatar, a group's, or a Flash.
        MediaActionIcon {
            id: avatarButton
            objectName: "media-avatar"
            visible: header.messageId !== "" && avatarChoices.shown
            icon: "portrait"
            tooltip: "Set as avatar"
            onTapped: avatarMenu.open()

            MediaAvatarChoices {
                id: avatarChoices
                contactId: header.contactId
                messageId: header.messageId
                heldMessage: header.heldMessage
            }
            Menu {
                id: avatarMenu
                objectName: "media-avatar-menu"
                y: avatarButton.height
                Repeater {
                    model: avatarChoices.entries
                    MenuItem {
                        id: entry
                        required property string modelData
                        objectName: "media-avatar-" + modelData
                        height: 48
                        text: avatarChoices.label(modelData)
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        palette.windowText: Theme.tokens.ink
                        contentItem: Row {
                            spacing: 10
                            GradientIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: entry.modelData === "mine" ? "person"
                                    : entry.modelData === "group" ? "groups" : "bolt"
                                size: 18
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: entry.text
                                font: entry.font
                                color: Theme.tokens.ink
                            }
                        }
                        onTriggered: avatarChoices.choose(header, modelData)
                    }
                }
            }
        }

        MediaActionIcon {
            objectName: "media-info"
            visible: header.messageId !== "" && viewer.infoShown
            icon: "info"
            tooltip: "Media info"
            onTapped: viewer.showInfo(header)
        }

        Item { Layout.fillWidth: true }

        Text {
            objectName: "media-counter"
            visible: header.counter !== ""
            text: header.counter
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 14
            font.bold: true
            Layout.leftMargin: 8
            Layout.rightMargin: 12 - 10
        }

        SheetCloseButton {
            objectName: "media-close"
            handler: () => { if (typeof header.onClose === "function") header.onClose() }
        }
    }
}
