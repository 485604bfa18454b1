import QtQuick
import QtQuick.Layouts
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// One line of the chat list: photo, name with badges, time, the second line
// with its live marks, circle tag, unread count and muted mark. A tap opens
// the chat, a tap on the photo its viewer, a long press its actions; a
// swipe asks before it archives, unarchives or unblocks (to the right) or
// deletes (to the left), and always springs back.
Item {
    id: row

    property string contactId
    property color accent: KitTokens.tokens.brand
    property bool archived: false
    property bool blocked: false
    property bool showCircle: true

    readonly property real padding: 7.776
    // A release this far out asks the swipe's question.
    readonly property real swipeThreshold: Math.max(72, width * 0.3)
    readonly property bool hovered: hover.hovered

    objectName: "chat-" + contactId
    width: parent ? parent.width : implicitWidth
    implicitHeight: content.height + 2 * padding
    height: implicitHeight

    ChatRowFacts {
        id: facts
        contactId: row.contactId
        archived: row.archived
        blocked: row.blocked
        showCircle: row.showCircle
        anchor: row
    }

    HoverHandler {
        id: hover
    }

    // What a swipe to the right uncovers, from the left edge.
    Rectangle {
        objectName: "chat-swipe-end"
        visible: slide.x > 0
        width: Math.max(0, slide.x)
        height: row.height
        clip: true
        gradient: LivingGradient {}

        Row {
            x: 22
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            KitIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: facts.swipeEndIcon
                size: 22
            }
            L.Text {
                anchors.verticalCenter: parent.verticalCenter
                english: facts.swipeEndLabel
                color: "white"
                font.pixelSize: 14
                font.weight: 800
            }
        }
    }

    // What a swipe to the left uncovers, from the right edge.
    Rectangle {
        objectName: "chat-swipe-start"
        visible: slide.x < 0
        x: row.width + Math.min(0, slide.x)
        width: Math.max(0, -slide.x)
        height: row.height
        clip: true
        color: KitTokens.tokens.danger

        Row {
            x: parent.width - width - 22
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            L.Text {
                anchors.verticalCenter: parent.verticalCenter
                english: "Delete"
                color: "white"
                font.pixelSize: 14
                font.weight: 800
            }
            KitIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "delete"
                size: 22
            }
        }
    }

    MouseArea {
        id: press
        objectName: "chat-press-" + row.contactId
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        drag.target: slide
        drag.axis: Drag.XAxis
        drag.minimumX: facts.swipeToStart ? -row.width : 0
        drag.maximumX: facts.swipeToEnd ? row.width : 0

        onClicked: facts.open(row)
        onPressAndHold: facts.showActions(row)
        onReleased: {
            const offset = slide.x
            springBack.restart()
            if (offset >= row.swipeThreshold)
                facts.swipeReleased(row, true)
            else if (offset <= -row.swipeThreshold)
                facts.swipeReleased(row, false)
        }
        onCanceled: springBack.restart()

        Item {
            id: slide
            objectName: "chat-slide-" + row.contactId
            width: row.width
            height: row.height

            Rectangle {
                objectName: "chat-row-hover"
                visible: row.hovered && !facts.selected
                x: -15
                width: row.width + 30
                height: row.height
                color: KitTokens.tokens.surface2
                opacity: 0.3
            }

            Rectangle {
                objectName: "chat-row-selected-band"
                visible: facts.selected
                x: -15
                width: row.width + 30
                height: row.height
                color: KitTokens.tokens.surface2
                opacity: 0.45
            }

            Rectangle {
                objectName: "chat-row-selected-bar"
                visible: facts.selected
                x: -15
                y: 8
                width: 3
                height: row.height - 16
                radius: 2
                gradient: LivingGradient {}
            }

            Row {
                id: content
                y: row.padding
                width: row.width
                spacing: 14

                InitialsAvatar {
                    id: avatar
                    objectName: "chat-avatar-" + row.contactId
                    anchors.verticalCenter: parent.verticalCenter
                    size: 46
                    name: facts.initials
                    online: facts.online
                    colour: row.accent
                    avatarPath: facts.avatarPath
                    group: facts.group
                    official: facts.official
                    focusCollection: facts.focus
                    accountId: facts.accountId

                    MouseArea {
                        anchors.fill: parent
                        onClicked: facts.showAvatar(row, row.accent)
                    }
                }

                Column {
                    width: content.width - avatar.width - content.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3

                    RowLayout {
                        id: firstLine
                        width: parent.width
                        spacing: 8

                        HandleName {
                            Layout.fillWidth: true
                            maximumWidth: firstLine.width - (time.visible ? time.width + firstLine.spacing : 0)
                            verified: facts.verified
                            starred: facts.starred
                            official: facts.official
                            iconSize: 15
                            gap: 4
                            name: facts.official ? officialName : personName
                        }

                        L.Text {
                            id: time
                            objectName: "chat-time-" + row.contactId
                            visible: facts.timeText !== ""
                            english: facts.timeText
                            font.pixelSize: 12
                            font.weight: 600
                            color: facts.timeUnread ? KitTokens.tokens.green : KitTokens.tokens.muted
                        }
                    }

                    RowLayout {
                        width: parent.width
                        spacing: 0

                        L.Text {
                            objectName: "chat-live-" + row.contactId
                            visible: facts.liveLabel !== ""
                            Layout.rightMargin: 8
                            english: facts.liveLabel
                            font.pixelSize: Math.round(12.25)
                            font.weight: facts.liveLabel === "texting" ? 700 : 600
                            color: facts.liveLabel === "texting" ? KitTokens.tokens.warn : KitTokens.tokens.green
                        }

                        Rectangle {
                            objectName: "chat-call-" + row.contactId
                            visible: facts.callPill !== ""
                            Layout.rightMargin: 8
                            implicitWidth: callRow.implicitWidth + 14
                            implicitHeight: callRow.implicitHeight + 4
                            radius: height / 2
                            color: Qt.rgba(KitTokens.tokens.brand.r, KitTokens.tokens.brand.g,
                                           KitTokens.tokens.brand.b, 0.16)
                            border.width: 1
                            border.color: Qt.rgba(KitTokens.tokens.brand.r, KitTokens.tokens.brand.g,
                                                  KitTokens.tokens.brand.b, 0.6)

                            Row {
                                id: callRow
                                anchors.centerIn: parent
                                spacing: 4
                                KitIcon {
                                    objectName: "chat-call-icon-" + row.contactId
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: facts.callVideo ? "videocam" : "phone"
                                    size: 12
                                    color: KitTokens.tokens.green
                                }
                                L.Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    english: facts.callPill
                                    font.pixelSize: Math.round(11.5)
                                    font.weight: 700
                                    color: KitTokens.tokens.green
                                }
                            }
                        }

                        L.Text {
                            objectName: "chat-line2-" + row.contactId
                            Layout.fillWidth: true
                            english: facts.line2
                            untranslated: true
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            font.pixelSize: Math.round(12.25)
                            color: KitTokens.tokens.ink2
                        }

                        CircleTag {
                            objectName: "chat-circle-" + row.contactId
                            visible: facts.circleName !== ""
                            Layout.leftMargin: 6
                            name: facts.circleName
                            size: 10.5
                        }

                        Rectangle {
                            objectName: "chat-unread-" + row.contactId
                            visible: facts.unread > 0
                            Layout.leftMargin: 8
                            implicitWidth: Math.max(20, unreadLabel.implicitWidth + 12)
                            implicitHeight: 20
                            radius: height / 2
                            gradient: LivingGradient {}

                            L.Text {
                                id: unreadLabel
                                objectName: "chat-unread-count-" + row.contactId
                                anchors.centerIn: parent
                                english: String(facts.unread)
                                untranslated: true
                                font.pixelSize: 12
                                font.weight: 700
                                color: KitTokens.tokens.onBrand
                            }
                        }

                        KitIcon {
                            objectName: "chat-muted-" + row.contactId
                            visible: facts.muted
                            Layout.leftMargin: 8
                            name: "notifications_off"
                            size: 15
                            color: KitTokens.tokens.muted
                        }
                    }
                }
            }
        }
    }

    NumberAnimation {
        id: springBack
        target: slide
        property: "x"
        to: 0
        duration: 180
        easing.type: Easing.OutCubic
    }

    Component {
        id: personName
        L.Text {
            english: facts.name
            untranslated: true
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: 16
            font.weight: 700
            color: Qt.rgba(KitTokens.tokens.ink.r, KitTokens.tokens.ink.g, KitTokens.tokens.ink.b, 0.84)
        }
    }

    Component {
        id: officialName
        GradientText {
            english: facts.name
            untranslated: true
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: 16
            font.weight: 800
        }
    }
}
