import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// One member of the group information sheet: avatar, label, the "Admin"
// badge and, when the member's sheet may be opened, the "more" mark.
Item {
    id: row

    required property string accountId
    required property string label
    required property string initial
    required property string avatarPath
    required property bool admin
    required property bool openable

    signal opened()

    objectName: "group-member-" + accountId
    implicitHeight: 38 + 2 * 9

    InitialsAvatar {
        id: avatar
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        size: 38
        name: row.initial
        avatarPath: row.avatarPath
        accountId: row.accountId
    }

    Row {
        anchors { left: avatar.right; leftMargin: 12; right: more.left; rightMargin: 8
            verticalCenter: parent.verticalCenter }
        spacing: 8

        L.Text {
            objectName: "group-member-label-" + row.accountId
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 8 : 0))
            english: row.label
            untranslated: true
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.tokens.ink
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        Rectangle {
            id: badge
            objectName: "group-member-admin-" + row.accountId
            anchors.verticalCenter: parent.verticalCenter
            visible: row.admin
            width: badgeText.implicitWidth + 14
            height: badgeText.implicitHeight + 6
            radius: 8
            color: Qt.rgba(Theme.tokens.brand.r, Theme.tokens.brand.g, Theme.tokens.brand.b, 0.14)

            L.Text {
                id: badgeText
                anchors.centerIn: parent
                english: "Admin"
                font.pixelSize: 11
                font.weight: Font.Bold
                color: Theme.tokens.cyan
            }
        }
    }

    KitIcon {
        id: more
        objectName: "group-member-more-" + row.accountId
        anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
        visible: row.openable
        name: "chevron_right"
        size: 18
        color: Theme.tokens.muted
    }

    MouseArea {
        anchors.fill: parent
        enabled: row.openable
        onClicked: row.opened()
    }
}
