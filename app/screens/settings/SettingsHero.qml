import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// Who I am, changed in place: my picture with its camera badge, my
// :Handle, my status line ("Aham") and my account id, copied on a tap.
Column {
    id: hero

    property SettingsHubList list

    spacing: 12

    // The picture sheet and the status editor, for the owner to open.
    signal pictureTapped()
    signal statusTapped()

    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 128
        height: 128

        InitialsAvatar {
            id: avatar
            objectName: "settings-hero-avatar"
            size: 128
            name: hero.list.initials
            avatarPath: hero.list.avatarPath
            accountId: "self"

            TapHandler { onTapped: hero.pictureTapped() }
        }
        Rectangle {
            objectName: "settings-hero-camera"
            width: 34
            height: 34
            radius: 17
            x: parent.width - width - 2
            y: parent.height - height - 2
            color: Theme.tokens.brand
            border.width: 2
            border.color: Theme.tokens.page

            KitIcon {
                anchors.centerIn: parent
                name: "edit"
                size: 18
                color: Theme.tokens.onBrand
            }
            TapHandler { onTapped: hero.pictureTapped() }
        }
    }

    InlineHandleEditor {
        id: handleEditor
        objectName: "settings-hero-handle"
        width: parent.width
        centred: true
        fontSize: 24
        handle: hero.list.handle
        placeholder: "Set your :Handle"
        Component.onCompleted: SelfHandle.bind(edit)
    }

    Text {
        objectName: "settings-hero-status"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.StyledText
        readonly property bool hasStatus: hero.list.status !== ""
        text: "<b>" + L.Lang.translate("Aham", L.Lang.revision) + "</b> \u270e "
            + "<font color=\"" + (hasStatus ? Theme.tokens.ink : Theme.tokens.muted) + "\">"
            + (hasStatus ? hero.list.status.replace(/&/g, "&amp;").replace(/</g, "&lt;")
                         : L.Lang.translate("Say something\u2026", L.Lang.revision)) + "</font>"
        color: Theme.tokens.ink
        font.pixelSize: 15

        TapHandler { onTapped: hero.statusTapped() }
    }

    AccountIdCard {
        width: parent.width
        accountId: hero.list.accountId
        label: "Your Account ID \u00b7 tap to copy"
        copiedMessage: "Account ID copied"
    }
}
