import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// The closing card of the chat list: what the service never asks for.
ListPanel {
    id: panel

    objectName: "trust-card"

    Row {
        width: panel.width
        spacing: 12
        topPadding: 10
        bottomPadding: 10

        Item {
            width: 40
            height: 40
            KitIcon { anchors.centerIn: parent; name: "lock"; size: 26; color: KitTokens.tokens.green }
        }

        Column {
            width: parent.width - 52
            spacing: 4

            L.Text {
                width: parent.width
                english: "No name, number or email — by design"
                wrapMode: Text.Wrap
                font.pixelSize: 15
                font.weight: Font.Bold
                color: KitTokens.tokens.ink
            }
            Text {
                objectName: "trust-card-body"
                width: parent.width
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                font.pixelSize: Math.round(13.5)
                color: KitTokens.tokens.ink2
                text: panel.escaped(L.Lang.translate("End-to-End Encrypted, we can’t read them. Your keys never reach us unsealed. ", L.Lang.revision))
                    + "<span style=\"font-weight:600; color:" + KitTokens.tokens.ink + "\">"
                    + panel.escaped(L.Lang.translate("Private · Secure · Direct", L.Lang.revision)) + "</span>"
            }
        }
    }

    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }
}
