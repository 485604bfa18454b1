import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The chat list without anything to show: no matches for the search, or no
// conversations yet with the way to add the first contact.
Column {
    id: empty

    property bool searching: false

    objectName: "chats-empty"
    width: parent ? parent.width : implicitWidth
    topPadding: 28
    bottomPadding: 20
    spacing: 10

    IconOrb {
        anchors.horizontalCenter: parent.horizontalCenter
        icon: empty.searching ? "search_off" : "forum"
        accent: KitTokens.tokens.brand
        diameter: 64
    }

    L.Text {
        objectName: "chats-empty-title"
        anchors.horizontalCenter: parent.horizontalCenter
        english: empty.searching ? "No matches" : "No conversations yet"
        font.pixelSize: 18
        font.weight: Font.Bold
        color: KitTokens.tokens.ink
    }

    L.Text {
        width: parent.width
        english: empty.searching ? "Try a different name or handle."
            : "Add a :Handle by QR or invite link to start a private chat."
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: KitTokens.tokens.ink2
    }

    Item {
        visible: !empty.searching
        width: 1
        height: 6
    }

    GradientButton {
        objectName: "chats-empty-add"
        visible: !empty.searching
        anchors.horizontalCenter: parent.horizontalCenter
        width: 240
        buttonHeight: 50
        icon: "qr"
        label: "Add your first :Handle"
        onClicked: AddContact.showAddContactSheet(empty)
    }

    L.Text {
        visible: !empty.searching
        width: parent.width
        english: "Show your code, scan theirs, or send an invite link — no phone number, ever."
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: Math.round(12.5)
        color: KitTokens.tokens.muted
    }
}
