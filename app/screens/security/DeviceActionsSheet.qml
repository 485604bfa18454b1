import QtQuick
import Velkani.Kit

// The actions on another device of the account, titled with its label.
// Closes with "remove" or "notme"; dismissing answers nothing.
SheetRoute {
    id: route

    // "Not me" needs an account PIN to replace.
    property bool offerNotMe: false

    content: Component {
        Column {
            id: rows
            width: parent ? parent.width : 360
            leftPadding: 20
            rightPadding: 20
            bottomPadding: 18
            spacing: 6

            PanelRow {
                objectName: "device-actions.remove"
                width: rows.width - 40
                icon: "link_off"
                title: "Remove this device"
                subtitle: "It leaves the account and stops receiving."
                tappable: true
                onTapped: route.finish("remove")
            }
            PanelRow {
                objectName: "device-actions.not-me"
                visible: route.offerNotMe
                width: rows.width - 40
                icon: "gpp_bad"
                accent: KitTokens.tokens.danger
                title: "Not me: erase and block it"
                subtitle: "It erases itself, is blocked for 30 days, every device is signed out and you choose a new PIN."
                tappable: true
                onTapped: route.finish("notme")
            }
        }
    }
}
