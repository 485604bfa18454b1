import QtQuick
import Velkani.L10n as L
import Velkani.Theme

// A small page drawn only from the theme: page, a card, both bubble sides
// and the chat backdrop, so screenshots can be checked against the palette.
Rectangle {
    id: page
    objectName: "sample.page"
    width: 360
    height: 240
    color: Theme.tokens.page

    Rectangle {
        objectName: "sample.card"
        x: 16; y: 16; width: 150; height: 64
        radius: 16
        color: Theme.tokens.surface
        border.color: Theme.chrome.popupEdge
        border.width: Theme.chrome.edgeWidth

        L.Text {
            anchors.centerIn: parent
            english: "Settings"
            color: Theme.tokens.ink
            font.pixelSize: 16
        }
    }

    ChatBackdrop {
        objectName: "sample.backdrop"
        x: 180; y: 16; width: 164; height: 208
        wallpaper: Theme.backdrop.wallpaper
        background: Theme.backdrop.background
        image: Theme.backdrop.image

        Rectangle {
            objectName: "sample.incoming"
            x: 10; y: 20; width: 110; height: 40
            radius: 12
            color: Theme.incoming.fill
            Text { anchors.left: parent.left; anchors.leftMargin: 8; anchors.verticalCenter: parent.verticalCenter
                   text: "Hi"; color: Theme.incoming.text; font.pixelSize: 14 }
        }
        Rectangle {
            objectName: "sample.outgoing"
            x: 44; y: 90; width: 110; height: 40
            radius: 12
            color: Theme.outgoing.fill
            Text { anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter
                   text: "Hello"; color: Theme.outgoing.text; font.pixelSize: 14 }
        }
    }

    Rectangle {
        objectName: "sample.brand"
        x: 16; y: 100; width: 150; height: 40
        radius: 20
        color: Theme.tokens.brand
        Text { anchors.centerIn: parent; text: "Send"; color: Theme.tokens.onBrand; font.pixelSize: 14 }
    }
}
