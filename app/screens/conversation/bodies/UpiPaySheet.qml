import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The UPI pay sheet: "Pay ₹<amount> to <UPI ID>", the payment link as a QR
// code, the help text and the sheet's three buttons. The link is built
// once, when the sheet opens.
Column {
    id: sheet

    // The card that opened the sheet: "Open my UPI app" reports there.
    property Item from
    property string vpa
    property string amount
    property string note
    property string link

    function close() {
        const route = KitScopes.routeOf(sheet)
        if (route)
            route.finish(undefined)
    }

    objectName: "upi-pay-sheet"
    topPadding: 16
    bottomPadding: 16
    spacing: 14
    Component.onCompleted: link = UpiPay.link(vpa, amount, note)

    L.Text {
        objectName: "upi-title"
        x: 20
        width: sheet.width - 40
        english: "Pay ₹" + sheet.amount + " to " + sheet.vpa
        untranslated: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: 17
        font.weight: Font.Bold
        color: Theme.tokens.ink
    }
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 196 + 20
        height: 196 + 20
        radius: 12
        color: "white"
        VelkaniQr {
            objectName: "upi-qr"
            anchors.centerIn: parent
            width: 196
            height: 196
            data: sheet.link
            moduleColour: "black"
        }
    }
    L.Text {
        x: 20
        width: sheet.width - 40
        english: "Google Pay and PhonePe take a payment to a person only from inside their own app: save this QR and scan it from the gallery there, or let the other phone scan it. BHIM, Paytm and bank apps open straight from here."
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Theme.tokens.muted
    }
    VelkaniButtonBar {
        x: 20
        width: sheet.width - 40
        VelkaniButton {
            objectName: "upi-save-qr"
            label: "Save QR to Photos"
            icon: "qr"
            onClicked: UpiPay.saveQr(sheet)
        }
        VelkaniButton {
            objectName: "upi-open-app"
            label: "Open my UPI app"
            icon: "open_in_new"
            kind: "secondary"
            onClicked: {
                const target = sheet.from
                const args = [sheet.vpa, sheet.amount, sheet.note]
                sheet.close()
                UpiPay.openUpi(target, args[0], args[1], args[2])
            }
        }
        VelkaniButton {
            objectName: "upi-copy-id"
            label: "Copy UPI ID"
            icon: "copy"
            kind: "secondary"
            onClicked: UpiPay.copyUpiId(sheet, sheet.vpa)
        }
    }
}
