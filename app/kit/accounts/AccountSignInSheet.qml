import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit
import Velkani.L10n as L

// The content of the "Sign in as <label>" sheet: proves another remembered
// account by its app PIN and closes its sheet with true once proved.
Item {
    id: form

    property string slot
    property string label

    objectName: "account-sign-in"
    implicitHeight: column.implicitHeight + 48

    AccountSignIn {
        id: proof
        slot: form.slot
        onProved: KitScopes.routeOf(form).finish(true)
        onRefused: sentence => error.text = sentence
    }

    Column {
        id: column
        x: 24
        y: 24
        width: form.width - 48
        spacing: 12

        Text {
            objectName: "account-sign-in-title"
            width: parent.width
            text: L.Lang.translate("Sign in as ", L.Lang.revision) + form.label
            wrapMode: Text.Wrap
            font.pixelSize: 18
            font.weight: Font.ExtraBold
            color: KitTokens.tokens.ink
        }

        TextField {
            id: pin
            objectName: "account-sign-in-pin"
            width: parent.width
            focus: true
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhDigitsOnly
            placeholderText: L.Lang.translate("PIN", L.Lang.revision)
            onAccepted: proof.submit(text)
        }

        Text {
            id: error
            objectName: "account-sign-in-error"
            width: parent.width
            visible: text !== ""
            wrapMode: Text.Wrap
            color: KitTokens.tokens.danger
        }

        VelkaniButton {
            objectName: "account-sign-in-submit"
            label: "Sign in"
            busy: proof.busy
            onClicked: proof.submit(pin.text)
        }
    }
}
