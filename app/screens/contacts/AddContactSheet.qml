import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The add contact sheet: the user's own code, Account ID and share button, then the
// fields to add someone by invite link, Account ID or handle, with a label
// that stays on this device.
SheetScroll {
    id: sheet

    objectName: "add-contact-sheet"

    AddContactForm {
        id: form
        onAdded: {
            const route = KitScopes.routeOf(sheet)
            if (route)
                route.finish(true)
        }
    }

    Column {
        id: body
        x: 22
        width: sheet.width - 44
        topPadding: 18
        bottomPadding: 24

        SheetTitleBar { width: parent.width }

        Item { width: 1; height: 12 }
        Text {
            objectName: "connect-title"
            width: parent.width
            text: L.Lang.keyed("connect_title", L.Lang.revision)
            wrapMode: Text.Wrap
            font.pixelSize: 20
            font.weight: Font.ExtraBold
            color: KitTokens.tokens.ink
        }

        Item { width: 1; height: 6 }
        Text {
            width: parent.width
            text: L.Lang.keyed("connect_body", L.Lang.revision)
            wrapMode: Text.Wrap
            lineHeight: 1.45
            font.pixelSize: 14
            color: KitTokens.tokens.ink2
        }

        Item { width: 1; height: 20 }
        Item {
            width: parent.width
            height: code.height

            Loader {
                id: code
                anchors.horizontalCenter: parent.horizontalCenter
                sourceComponent: form.hasInvite ? myCode : noCode
            }
        }

        Item { width: 1; height: 8 }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: L.Lang.keyed("your_code", L.Lang.revision)
            wrapMode: Text.Wrap
            font.pixelSize: Math.round(12.5)
            color: KitTokens.tokens.muted
        }

        // What the other person types to add this account: the handle alone
        // finds no one, the Account ID does.
        Item { width: 1; height: 10; visible: ownId.visible }
        AccountIdCard {
            id: ownId
            objectName: "add-contact-account-id"
            width: Math.min(parent.width, 360)
            anchors.horizontalCenter: parent.horizontalCenter
            visible: form.accountId !== ""
            accountId: form.accountId
            label: "Your Account ID \u00B7 tap to copy"
            copiedMessage: "Account ID copied \u2014 paste it on the other device"
        }

        Item { width: 1; height: 16 }
        VelkaniButtonBar {
            width: parent.width
            VelkaniButton {
                objectName: "share-invite"
                kind: "secondary"
                icon: "share"
                label: "Share invite"
                enabled: form.hasInvite
                onClicked: form.share(sheet)
            }
        }

        Item { width: 1; height: 22 }
        Text {
            width: parent.width
            text: L.Lang.keyed("or_by_handle", L.Lang.revision)
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.Bold
            color: KitTokens.tokens.ink
        }

        Item { width: 1; height: 10 }
        AddContactField {
            id: handleField
            width: parent.width
            fieldKey: "add-contact-handle"
            hint: form.handleHint
            leading: HandleGlyph { size: 18; colour: KitTokens.tokens.muted }
        }

        Item { width: 1; height: 10 }
        AddContactField {
            id: labelField
            width: parent.width
            fieldKey: "add-contact-label"
            hint: "Label for yourself (stays on your device)"
            leading: KitIcon { name: "badge"; size: 18; color: KitTokens.tokens.muted }
        }

        Item { width: 1; height: 18 }
        VelkaniButtonBar {
            width: parent.width
            VelkaniButton {
                objectName: "add-contact-add"
                label: L.Lang.keyed("add_contact", L.Lang.revision)
                onClicked: form.add(sheet, handleField.text, labelField.text)
            }
        }

        Item { width: 1; height: 6 }
        Item {
            width: parent.width
            height: badge.implicitHeight
            SecureBadge {
                id: badge
                anchors.horizontalCenter: parent.horizontalCenter
                text: L.Lang.keyed("private_session", L.Lang.revision)
            }
        }
    }

    Component {
        id: myCode
        Rectangle {
            objectName: "my-qr-box"
            width: 168 + 24
            height: 168 + 24
            radius: 16
            color: "white"
            VelkaniQr {
                objectName: "my-qr"
                x: 12
                y: 12
                width: 168
                height: 168
                data: form.inviteLink
                moduleColour: "#0A0B11"
            }
        }
    }

    Component {
        id: noCode
        Rectangle {
            objectName: "my-qr-missing"
            width: 168
            height: 168
            radius: 16
            color: KitTokens.tokens.surface2
            border.width: 1
            border.color: KitTokens.tokens.border
            L.Text {
                anchors.fill: parent
                anchors.margins: 18
                english: "Turn on \u201CConnect to relay\u201D to get your pairing code."
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                lineHeight: 1.4
                font.pixelSize: Math.round(12.5)
                color: KitTokens.tokens.muted
            }
        }
    }
}
