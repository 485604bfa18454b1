import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// What a media body shows while its file is not on this device: held back
// on a metered link, gone from the relay (both fetch it on a tap), or a
// spinner while it arrives.
Item {
    id: placeholder

    property string contactId
    property string messageId
    property bool mine: false

    readonly property color mutedInk: mine
        ? Qt.rgba(KitTokens.tokens.outInk.r, KitTokens.tokens.outInk.g, KitTokens.tokens.outInk.b, 0.85)
        : KitTokens.tokens.muted

    objectName: "pending-media-" + messageId
    implicitWidth: Math.max(column.implicitWidth, spinner.width)
    implicitHeight: facts.phase === "loading" ? spinner.height : column.implicitHeight

    PendingMediaFacts {
        id: facts
        contactId: placeholder.contactId
        messageId: placeholder.messageId
    }

    Column {
        id: column
        visible: facts.phase !== "loading"
        anchors.centerIn: parent
        spacing: 2

        BubbleIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: facts.phase === "held" ? "download" : "cloud_off"
            size: 22
            color: placeholder.mutedInk
        }
        Item { width: 1; height: 4 }
        L.Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: facts.phase === "gone" || facts.sizeText !== ""
            english: facts.phase === "held" ? facts.sizeText : "Unavailable"
            untranslated: facts.phase === "held"
            font.pixelSize: Math.round(12.5)
            color: placeholder.mutedInk
        }
        L.Text {
            anchors.horizontalCenter: parent.horizontalCenter
            english: facts.phase === "held" ? "Tap to download" : "Tap to retry"
            font.pixelSize: 11
            color: placeholder.mutedInk
        }
    }

    KitSpinner {
        id: spinner
        visible: facts.phase === "loading"
        anchors.centerIn: parent
        size: 22
        stroke: 2
        color: placeholder.mine ? KitTokens.tokens.outInk : KitTokens.tokens.magenta
    }

    MouseArea {
        anchors.fill: parent
        enabled: facts.phase !== "loading"
        onClicked: facts.fetch()
    }
}
