import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// How far the user's own group message has reached each other member:
// the message card, the filter of the three buckets and the members of
// the shown one. Opened by name with `contactId` and `messageId`, or handed
// the info sheet's own controller as `info`.
Rectangle {
    id: page

    property string contactId
    property string messageId
    property MessageInfoController info: MessageInfoController {
        contactId: page.contactId
        messageId: page.messageId
    }

    objectName: "group-message-info"
    color: Theme.tokens.page

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        title: Component {
            L.Text {
                english: "Message info"
                color: Theme.tokens.ink
                font.pixelSize: 18
                font.weight: Font.ExtraBold
            }
        }
    }

    Flickable {
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentHeight: column.implicitHeight
        clip: true

        Column {
            id: column
            x: 16
            width: parent.width - 32
            topPadding: 8
            bottomPadding: 24
            spacing: 0

            SurfaceCard {
                objectName: "info-message"
                width: parent.width
                padding: 14
                Column {
                    width: parent.width
                    spacing: 0
                    Text {
                        width: parent.width
                        text: page.info.preview
                        font.pixelSize: 15
                        lineHeight: 1.35
                        maximumLineCount: 4
                        elide: Text.ElideRight
                        wrapMode: Text.Wrap
                        color: Theme.tokens.ink
                    }
                    Item { width: 1; height: 10 }
                    Row {
                        spacing: 12
                        L.Text {
                            english: "Sent"
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: Theme.tokens.muted
                        }
                        L.Text {
                            objectName: "info-sent-at"
                            english: page.info.sentText
                            font.pixelSize: 14
                            color: Theme.tokens.ink
                        }
                    }
                    Item { width: 1; height: 4 }
                    L.Text {
                        objectName: "info-group-line"
                        english: page.info.groupLine
                        font.pixelSize: 13
                        color: Theme.tokens.muted
                    }
                }
            }
            Item { width: 1; height: 14 }
            StackedFilterRow {
                objectName: "info-status-row"
                keyPrefix: "info-status"
                width: parent.width
                selectedIndex: page.info.shownBucket
                chips: [
                    { label: L.Lang.translate("Sent", L.Lang.revision), icon: "check", count: page.info.counts[0] },
                    { label: L.Lang.translate("Delivered", L.Lang.revision), icon: "check", count: page.info.counts[1] },
                    { label: L.Lang.translate("Seen", L.Lang.revision), icon: "check_circle", count: page.info.counts[2] }
                ]
                onSelected: index => page.info.selectBucket(index)
            }
            Item { width: 1; height: 10 }
            CardNote {
                objectName: "info-empty"
                visible: page.info.members.length === 0
                width: parent.width
                fontSize: 12.5
                text: page.info.emptyNote
            }
            SurfaceCard {
                objectName: "info-list-" + page.info.shownBucketName
                visible: page.info.members.length > 0
                width: parent.width
                padding: 14
                Column {
                    width: parent.width
                    Repeater {
                        model: page.info.members
                        delegate: Item {
                            required property var modelData
                            objectName: "info-member-" + modelData.id
                            width: parent.width
                            height: 50
                            InitialsAvatar {
                                id: avatar
                                anchors.verticalCenter: parent.verticalCenter
                                size: 36
                                name: modelData.initials
                                avatarPath: modelData.avatarPath
                                accountId: modelData.id
                            }
                            Text {
                                anchors { left: avatar.right; leftMargin: 12; right: parent.right; verticalCenter: parent.verticalCenter }
                                text: modelData.label
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                                color: Theme.tokens.ink
                            }
                        }
                    }
                }
            }
        }
    }
}
