import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// A section heading of the chat list: the icon, the title, the count in a
// pill (also 0), the unread figure when above 0, and an optional trailing
// view. Its parts are keyed after the heading's own key.
Item {
    id: heading

    property string icon
    property string title
    property int count: 0
    property int unread: 0
    property Component trailing

    implicitHeight: Math.max(32, tail.implicitHeight)

    Row {
        id: lead
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: heading.icon
            size: 18
            color: KitTokens.tokens.inkSoft
        }

        L.Text {
            objectName: heading.objectName + "-title"
            anchors.verticalCenter: parent.verticalCenter
            english: heading.title
            font.pixelSize: 17
            font.weight: Font.ExtraBold
            color: KitTokens.tokens.ink
            opacity: 0.84
        }

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(20, countText.implicitWidth + 12)
            height: 20
            radius: 10
            color: KitTokens.tokens.ink

            Text {
                id: countText
                objectName: heading.objectName + "-count"
                anchors.centerIn: parent
                text: String(heading.count)
                font.pixelSize: 11
                font.weight: Font.ExtraBold
                color: KitTokens.tokens.page
            }
        }
    }

    Row {
        id: tail
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        spacing: 0

        Row {
            objectName: heading.objectName + "-unread"
            visible: heading.unread > 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            KitIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "mark_chat_unread"
                size: 15
                color: KitTokens.tokens.green
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: String(heading.unread)
                font.pixelSize: Math.round(12.5)
                font.weight: Font.Bold
                color: KitTokens.tokens.green
            }
        }

        Item {
            visible: heading.unread > 0 && heading.trailing !== null
            width: 10
            height: 1
        }

        Loader {
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: heading.trailing
        }
    }
}
