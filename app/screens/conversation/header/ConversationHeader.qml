import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The conversation's app bar: the list toggle inside the desktop two-pane
// layout (else the way back), the partner's avatar and name with badges and
// timer, the line under it (members, typing, online, last seen), the call
// buttons and the chat menu.
Rectangle {
    id: header

    property ConversationController controller
    // A group's call buttons: the screen starts the group call.
    signal groupCallStarted(bool video)

    objectName: "chat-header"
    implicitHeight: 64
    height: implicitHeight
    width: parent ? parent.width : 360
    color: KitTokens.tokens.page

    HeaderFacts {
        id: facts
        controller: header.controller
        anchor: header
        onMenuKeyChosen: key => chatMenu.choose(header, key)
    }

    ChatMenu {
        id: chatMenu
        controller: header.controller
    }

    component BarButton: Item {
        id: button
        property string icon
        property string tip
        signal clicked()
        width: 40
        height: 40
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        ChatIcon {
            anchors.centerIn: parent
            name: button.icon
            size: 22
            color: KitTokens.tokens.ink
        }
        TapHandler { onTapped: button.clicked() }
        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered && button.tip.length > 0
        ToolTip.text: button.tip
    }

    Row {
        id: leading
        x: 4
        height: parent.height

        BarButton {
            objectName: "chat-list-toggle"
            visible: facts.inPane
            icon: facts.listHidden ? "chevron_right" : "chevron_left"
            tip: facts.listHidden ? "Show the chat list" : "Hide the chat list"
            onClicked: facts.toggleList()
        }
        BarButton {
            objectName: "chat-back"
            visible: !facts.inPane
            icon: "chevron_left"
            onClicked: facts.back(header)
        }
    }

    InitialsAvatar {
        id: avatar
        objectName: "chat-header-avatar"
        anchors { left: leading.right; leftMargin: 4; verticalCenter: parent.verticalCenter }
        size: 36
        name: facts.name
        online: facts.showOnlineDot && facts.online
        avatarPath: facts.avatarPath
        group: facts.group
        official: facts.official
        focusCollection: facts.focus
        accountId: facts.avatarAccount
        TapHandler { onTapped: facts.openAvatar(header) }
    }

    Item {
        id: title
        objectName: "chat-header-title"
        anchors { left: avatar.right; leftMargin: 10; right: actions.left; rightMargin: 4
            verticalCenter: parent.verticalCenter }
        height: titleColumn.implicitHeight
        TapHandler { onTapped: facts.openTitle(header) }

        Column {
            id: titleColumn
            width: parent.width
            spacing: 1

            Row {
                width: parent.width
                spacing: 6
                HandleName {
                    objectName: "chat-header-name"
                    maximumWidth: parent.width - (timer.visible ? timer.width + 6 : 0)
                    verified: facts.verified
                    starred: facts.starred
                    official: facts.official
                    name: facts.official ? officialName : plainName
                    readonly property string text: facts.name
                }
                Row {
                    id: timer
                    visible: facts.timerLabel.length > 0
                    spacing: 3
                    anchors.verticalCenter: parent.verticalCenter
                    ChatIcon { name: "timer"; size: 14; color: KitTokens.tokens.muted }
                    L.Text {
                        english: facts.timerLabel
                        font.pixelSize: 12
                        color: KitTokens.tokens.muted
                    }
                }
            }

            Item {
                width: parent.width
                height: 16
                visible: facts.line.length > 0
                GradientText {
                    visible: facts.lineTyping
                    objectName: "chat-header-typing"
                    width: parent.width
                    english: facts.line
                    untranslated: true
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                FitLabel {
                    visible: !facts.lineTyping
                    objectName: facts.linePresence ? "chat-header-presence" : "chat-header-members"
                    width: parent.width
                    height: 16
                    english: facts.line
                    color: facts.lineGreen ? KitTokens.tokens.green : KitTokens.tokens.muted
                    font.pixelSize: 13
                }
            }
        }
    }

    Component {
        id: plainName
        L.Text {
            english: facts.name
            untranslated: true
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 16
            font.weight: Font.Bold
            color: KitTokens.tokens.ink
        }
    }
    Component {
        id: officialName
        GradientText {
            english: facts.name
            untranslated: true
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 16
            font.weight: Font.ExtraBold
        }
    }

    Row {
        id: actions
        anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
        height: parent.height

        BarButton {
            objectName: "chat-call-audio"
            visible: facts.groupCalls || facts.personCalls
            icon: "phone"
            onClicked: facts.groupCalls ? header.groupCallStarted(false) : facts.call(header, false)
        }
        BarButton {
            objectName: "chat-call-video"
            visible: facts.groupCalls || facts.personCalls
            icon: "videocam"
            onClicked: facts.groupCalls ? header.groupCallStarted(true) : facts.call(header, true)
        }
        BarButton {
            id: menuButton
            objectName: "chat-menu-button"
            icon: "more_vert"
            onClicked: menuPopup.open()
        }
    }

    Popup {
        id: menuPopup
        objectName: "chat-menu"
        width: 260
        x: header.width - width - 8
        y: header.height - 8
        padding: 6
        background: Rectangle {
            radius: 14
            color: KitTokens.tokens.surface
            border.color: KitTokens.tokens.border
        }

        contentItem: Column {
            Repeater {
                model: chatMenu.entries
                Item {
                    id: entry
                    required property var modelData
                    readonly property color tone: modelData.danger ? KitTokens.tokens.danger
                        : modelData.filled ? KitTokens.tokens.brand : KitTokens.tokens.ink
                    objectName: "chat-menu-" + modelData.key
                    width: menuPopup.availableWidth
                    height: 48
                    Row {
                        id: row
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        ChatIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: entry.modelData.icon
                            size: 18
                            color: entry.tone
                        }
                        L.Text {
                            anchors.verticalCenter: parent.verticalCenter
                            english: entry.modelData.label
                            maximumLineCount: 1
                            font.pixelSize: 15
                            color: entry.modelData.danger ? KitTokens.tokens.danger : KitTokens.tokens.ink
                        }
                    }
                    TapHandler {
                        onTapped: {
                            const key = entry.modelData.key
                            menuPopup.close()
                            chatMenu.choose(header, key)
                        }
                    }
                }
            }
        }
    }
}
