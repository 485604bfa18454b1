import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The actions under a contact's photo: the quick emoji in a strip that
// scrolls sideways, the plus for the full picker, and "Reply to photo".
Column {
    id: bar

    property AvatarActions actions

    spacing: 10

    Row {
        width: parent.width
        height: 44
        spacing: 4

        ListView {
            objectName: "profile-viewer-emoji"
            width: parent.width - divider.width - plus.width - 2 * parent.spacing
            height: parent.height
            orientation: ListView.Horizontal
            clip: true
            model: bar.actions ? bar.actions.quickEmoji : []
            delegate: PhotoReactionChip {
                required property int index
                required property string modelData
                objectName: "profile-viewer-emoji-" + index
                y: (44 - implicitHeight) / 2
                emoji: modelData
                onTapped: bar.actions.send(modelData)
            }
        }
        Rectangle {
            id: divider
            anchors.verticalCenter: parent.verticalCenter
            width: 1
            height: 26
            color: Qt.rgba(1, 1, 1, 0.24)
        }
        ReactionPlus {
            id: plus
            objectName: "profile-viewer-emoji-more"
            anchors.verticalCenter: parent.verticalCenter
            onTapped: bar.actions.pickEmoji(bar)
        }
    }

    Rectangle {
        objectName: "profile-viewer-reply"
        width: parent.width
        height: 48
        radius: 12
        color: Qt.rgba(1, 1, 1, tap.pressed ? 0.2 : 0.12)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.18)
        Accessible.role: Accessible.Button
        Accessible.name: L.Lang.translate("Reply to photo", L.Lang.revision)

        Row {
            anchors.centerIn: parent
            spacing: 8
            BubbleIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "reply"
                size: 20
                color: "white"
            }
            L.Text {
                anchors.verticalCenter: parent.verticalCenter
                english: "Reply to photo"
                color: "white"
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
        }
        TapHandler {
            id: tap
            onTapped: bar.actions.reply()
        }
    }
}
