import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// The peer asks to record this call: what it means, and Accept, "Accept,
// no sharing" when the request offers it, and Reject.
Rectangle {
    id: consent

    // {heading, explanation, offersNoExport, noExportLine}.
    property var card: ({})
    // The buttons' object names start with this.
    property string keyPrefix: "rec-consent"

    signal answered(bool accept, bool noExport)

    objectName: "call.consent-card"
    x: 24
    width: (parent ? parent.width : 0) - 48
    height: visible ? body.implicitHeight + 28 : 0
    radius: 16
    color: KitTokens.tokens.surface2
    border.width: 1
    border.color: Qt.rgba(KitTokens.tokens.danger.r, KitTokens.tokens.danger.g, KitTokens.tokens.danger.b, 0.5)

    Column {
        id: body
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 8

        Row {
            spacing: 8
            CallIcon { name: "record"; size: 20; color: KitTokens.tokens.danger }
            L.Text {
                english: consent.card.heading || ""
                untranslated: true
                width: body.width - 28
                wrapMode: Text.Wrap
                maximumLineCount: 2
                font.pixelSize: 15
                font.bold: true
                color: KitTokens.tokens.ink
            }
        }
        L.Text {
            english: consent.card.explanation || ""
            untranslated: true
            width: body.width
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pointSize: 12.5 * 0.75
            color: KitTokens.tokens.ink2
        }
        L.Text {
            visible: !!consent.card.offersNoExport
            english: consent.card.noExportLine || ""
            untranslated: true
            width: body.width
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 12
            color: KitTokens.tokens.muted
        }
        VelkaniButtonBar {
            width: body.width
            gap: 10
            VelkaniButton {
                objectName: consent.keyPrefix + "-accept"
                label: "Accept"
                kind: "danger"
                onClicked: consent.answered(true, false)
            }
            VelkaniButton {
                objectName: consent.keyPrefix + "-accept-nx"
                visible: !!consent.card.offersNoExport
                label: "Accept, no sharing"
                kind: "secondary"
                onClicked: consent.answered(true, true)
            }
            VelkaniButton {
                objectName: consent.keyPrefix + "-reject"
                label: "Reject"
                kind: "secondary"
                onClicked: consent.answered(false, false)
            }
        }
    }
}
