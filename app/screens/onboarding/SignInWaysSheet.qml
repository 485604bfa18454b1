import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// "Sign in as <label>": the ways to prove a remembered account on this
// device. Closes with "pin", "phrase", "codeText" or "remove"; dismissing
// answers nothing.
SheetRoute {
    id: route

    property bool hasPin: false
    property bool removable: false

    content: Component {
        Column {
            id: rows
            width: parent ? parent.width : 360
            leftPadding: 20
            rightPadding: 20
            bottomPadding: 18
            spacing: 6

            PanelRow {
                objectName: "sign-in.pin"
                width: rows.width - 40
                visible: route.hasPin
                icon: "lock"
                title: "Velkani PIN"
                subtitle: "The Velkani PIN of this account"
                tappable: true
                onTapped: route.finish("pin")
            }
            PanelRow {
                objectName: "sign-in.phrase"
                width: rows.width - 40
                icon: "visibility"
                title: "Recovery phrase"
                subtitle: "Type the 12 words of this account"
                tappable: true
                onTapped: route.finish("phrase")
            }
            PanelRow {
                objectName: "sign-in.code"
                width: rows.width - 40
                icon: "qr"
                title: "Recovery code as text"
                subtitle: "Paste or type the code, then its 7-word key"
                tappable: true
                onTapped: route.finish("codeText")
            }
            PanelRow {
                objectName: "sign-in.remove"
                width: rows.width - 40
                visible: route.removable
                icon: "delete"
                accent: Theme.tokens.danger
                title: L.Lang.translate("Remove from this ", L.Lang.revision) + L.Lang.translate("device", L.Lang.revision)
                subtitle: "Deletes its chats and media here. The account itself stays yours \u2014 the 12 words restore it anywhere."
                tappable: true
                onTapped: route.finish("remove")
            }
            L.Text {
                width: rows.width - 40
                untranslated: true
                english: L.Lang.translate("Checked on this ", L.Lang.revision) + L.Lang.translate("device", L.Lang.revision)
                    + L.Lang.translate(" only \u2014 nothing is sent anywhere.", L.Lang.revision)
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.tokens.ink2
            }
        }
    }
}
