import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Kit

// The block sheet for one other account, pushed with the chat's
// `contactId` or the `accountId`: a note, the presence switch, and the four
// block switches. Every change reaches the state at once and the switches
// show its new state; nothing tells the other side.
Rectangle {
    id: page

    property alias contactId: controller.contactId
    property alias accountId: controller.accountId
    readonly property alias controller: controller

    objectName: "block-sheet"
    color: KitTokens.tokens.page

    BlockSheetController {
        id: controller
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        title: Component {
            L.Text {
                english: "Block — they are not told"
                color: KitTokens.tokens.ink
                font.pixelSize: 18
                font.weight: Font.ExtraBold
            }
        }
    }

    SheetScroll {
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        spacing: 4

        L.Text {
            x: 20
            width: parent.width - 40
            topPadding: 8
            english: "Blocked calls go unanswered or show as busy; blocked messages simply never appear here."
            wrapMode: Text.Wrap
            color: KitTokens.tokens.muted
        }
        VelkaniSwitchTile {
            objectName: "block-presence"
            width: parent.width
            icon: "lock"
            title: "Hide when I’m online"
            value: controller.presenceHidden
            onChanged: v => controller.setPresenceHidden(v)
        }
        L.Text {
            x: 20
            width: parent.width - 40
            bottomPadding: 8
            english: "They stop seeing you online and your last seen — and you stop seeing theirs. Nothing tells them you changed it."
            wrapMode: Text.Wrap
            color: KitTokens.tokens.muted
        }
        VelkaniSwitchTile {
            objectName: "block-everything"
            width: parent.width
            icon: "block"
            title: "Block everything"
            value: controller.everything
            onChanged: v => controller.setEverything(v)
        }
        VelkaniSwitchTile {
            objectName: "block-messages"
            width: parent.width
            icon: "forum"
            title: "Block messages"
            value: controller.messages
            onChanged: v => controller.setMessages(v)
        }
        VelkaniSwitchTile {
            objectName: "block-audio"
            width: parent.width
            icon: "phone"
            title: "Block audio calls"
            value: controller.audio
            onChanged: v => controller.setAudio(v)
        }
        VelkaniSwitchTile {
            objectName: "block-video"
            width: parent.width
            icon: "videocam"
            title: "Block video calls"
            value: controller.video
            onChanged: v => controller.setVideo(v)
        }
    }
}
