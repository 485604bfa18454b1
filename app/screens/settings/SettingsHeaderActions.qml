import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The hub list's bar actions: adding a contact by QR or code, and my small
// avatar, which opens my live Flashes or else the Flash composer.
Row {
    id: actions

    property SettingsHubList list

    spacing: 8

    ToolButton {
        objectName: "settings-add-contact"
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 40
        implicitHeight: 40
        padding: 0
        ToolTip.visible: hovered
        ToolTip.text: L.Lang.translate("Add by QR / code", L.Lang.revision)
        contentItem: Item {
            GradientIcon {
                anchors.centerIn: parent
                name: "qr"
                size: 24
            }
        }
        onClicked: actions.list.openAddContact(actions)
    }
    InitialsAvatar {
        id: avatar
        objectName: "settings-small-avatar"
        anchors.verticalCenter: parent.verticalCenter
        size: 36
        name: actions.list ? actions.list.initials : ""
        avatarPath: actions.list ? actions.list.avatarPath : ""
        accountId: "self"

        TapHandler { onTapped: actions.list.openMyFlashes(avatar) }
    }
}
