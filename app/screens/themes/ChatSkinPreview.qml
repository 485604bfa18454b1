import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// A live sample of the chats with the theme in effect: the chat backdrop
// (a picture whose file exists, else the wallpaper pattern), a received and
// a sent bubble and the send button in the chat's button colour.
Rectangle {
    id: preview

    objectName: "skin-preview"
    width: parent ? parent.width : 400
    height: 190
    radius: 14
    clip: true
    color: Theme.backdrop.background
    border.width: 1
    border.color: Theme.tokens.divider

    ChatBackdrop {
        objectName: "skin-preview-backdrop"
        anchors.fill: parent
        anchors.margins: 1
        radius: preview.radius - 1
        background: Theme.backdrop.background
        wallpaper: Theme.backdrop.wallpaper
        image: Theme.backdrop.image
        patternOpacity: 0.07
    }

    component Bubble: Rectangle {
        id: bubble
        property string text
        property color ink
        width: words.implicitWidth + 28
        height: words.implicitHeight + 18
        radius: 14
        L.Text {
            id: words
            anchors.centerIn: parent
            english: bubble.text
            color: bubble.ink
            font.pixelSize: 14
        }
    }

    Column {
        anchors { left: parent.left; right: parent.right; margins: 16; verticalCenter: parent.verticalCenter }
        spacing: 10

        Bubble {
            objectName: "skin-preview-received"
            text: "Hi! How do you like it?"
            color: Theme.tokens.inBubble
            ink: Theme.tokens.inInk
        }
        Bubble {
            objectName: "skin-preview-sent"
            anchors.right: parent.right
            text: "Loving this theme"
            color: Theme.tokens.outA
            ink: Theme.tokens.outInk
        }
        Rectangle {
            objectName: "skin-preview-send"
            readonly property bool own: Theme.backdrop.button.a > 0
            anchors.right: parent.right
            width: 40
            height: 40
            radius: 20
            color: own ? Theme.backdrop.button : Theme.tokens.brand
            KitIcon {
                anchors.centerIn: parent
                name: "arrow_forward"
                size: 20
                color: parent.own ? ColourCodes.inkOn(parent.color) : Theme.tokens.onBrand
            }
        }
    }
}
