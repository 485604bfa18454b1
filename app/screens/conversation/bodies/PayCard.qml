import QtQuick
import QtQuick.Layouts
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The card of a payment request: the amount in rupees and the note, then
// "Paid", "Requested — waiting" on my own request, or the payer's three
// buttons. "Pay" opens the UPI pay sheet with the link as a QR code.
Rectangle {
    id: card

    property string contactId
    property string messageId
    readonly property bool pay: facts.pay
    readonly property var ink: facts.mine ? Theme.outgoing : Theme.incoming

    function openPaySheet() {
        Sheets.showModal(card, paySheet)
    }

    objectName: "pay-card"
    visible: facts.pay
    implicitWidth: 244
    implicitHeight: content.implicitHeight + 20
    radius: 12
    color: ink.card

    PayCardFacts {
        id: facts
        contactId: card.contactId
        messageId: card.messageId
    }

    ColumnLayout {
        id: content
        x: 10
        y: 10
        width: card.width - 20
        spacing: 6

        Row {
            spacing: 6
            KitIcon { anchors.verticalCenter: parent.verticalCenter; name: "currency_rupee"; size: 18; color: Theme.tokens.accent }
            L.Text {
                anchors.verticalCenter: parent.verticalCenter
                english: "Payment request"
                font.weight: Font.Bold
                font.pixelSize: 14
                color: card.ink.cardInk
            }
        }
        L.Text {
            objectName: "pay-amount"
            english: "₹" + facts.amount
            untranslated: true
            font.pixelSize: 26
            font.weight: Font.ExtraBold
            color: card.ink.cardInk
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        L.Text {
            objectName: "pay-note"
            visible: facts.note !== ""
            english: facts.note
            untranslated: true
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 13
            color: Qt.rgba(card.ink.cardInk.r, card.ink.cardInk.g, card.ink.cardInk.b, 0.72)
            Layout.fillWidth: true
        }
        Row {
            objectName: "pay-paid"
            visible: facts.paid
            spacing: 6
            KitIcon { anchors.verticalCenter: parent.verticalCenter; name: "check_circle"; size: 18; color: Theme.tokens.brand }
            L.Text {
                anchors.verticalCenter: parent.verticalCenter
                english: "Paid"
                font.weight: Font.Bold
                font.pixelSize: 14
                color: Theme.tokens.brand
            }
        }
        L.Text {
            objectName: "pay-waiting"
            visible: !facts.paid && facts.mine
            english: "Requested — waiting"
            font.pixelSize: 13
            color: Qt.rgba(card.ink.cardInk.r, card.ink.cardInk.g, card.ink.cardInk.b, 0.72)
        }
        VelkaniButtonBar {
            objectName: "pay-buttons"
            visible: !facts.paid && !facts.mine
            gap: 8
            Layout.fillWidth: true
            VelkaniButton {
                objectName: "pay-open-sheet"
                label: "Pay"
                icon: "currency_rupee"
                onClicked: card.openPaySheet()
            }
            VelkaniButton {
                objectName: "pay-copy-id"
                label: "Copy UPI ID"
                icon: "copy"
                kind: "secondary"
                onClicked: UpiPay.copyUpiId(card, facts.vpa)
            }
            VelkaniButton {
                objectName: "pay-mark-paid"
                label: "Mark as paid"
                kind: "secondary"
                onClicked: facts.markPaid()
            }
        }
    }

    Component {
        id: paySheet
        UpiPaySheet {
            width: parent ? parent.width : 420
            from: card
            vpa: facts.vpa
            amount: facts.amount
            note: facts.note
        }
    }
}
