import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// One contact of the create group page's list: avatar, display name and the
// check. A row that cannot be picked (the selection is full) is dimmed and
// ignores taps.
Item {
    id: row

    required property int index
    required property string accountId
    required property string display
    required property string initials
    required property string avatarPath
    required property bool selected
    required property bool selectable
    // The last row draws no divider under it.
    property bool last: false

    signal toggled()

    objectName: "create-group-row-" + accountId
    implicitHeight: 44 + 2 * 10
    opacity: selectable ? 1 : 0.45
    enabled: selectable

    InitialsAvatar {
        id: avatar
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        size: 44
        name: row.initials
        avatarPath: row.avatarPath
        accountId: row.accountId
    }

    L.Text {
        anchors { left: avatar.right; leftMargin: 14; right: check.left; rightMargin: 14
            verticalCenter: parent.verticalCenter }
        english: row.display
        untranslated: true
        font.pixelSize: Math.round(15.5)
        font.weight: Font.DemiBold
        color: Theme.tokens.ink
        maximumLineCount: 1
        elide: Text.ElideRight
    }

    Item {
        id: check
        objectName: "create-group-check-" + row.accountId
        anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
        width: 24
        height: 24

        Rectangle {
            anchors.fill: parent
            visible: !row.selected
            radius: 12
            color: "transparent"
            border.width: 1.6
            border.color: Theme.tokens.border
        }

        Rectangle {
            anchors.fill: parent
            visible: row.selected
            radius: 12
            gradient: LivingGradient {}

            KitIcon {
                anchors.centerIn: parent
                name: "check"
                size: 16
                color: Theme.tokens.onBrand
            }
        }
    }

    Rectangle {
        visible: !row.last
        x: 70
        width: parent.width - x
        height: 1
        anchors.bottom: parent.bottom
        color: Theme.tokens.divider
    }

    TapHandler {
        onTapped: row.toggled()
    }
}
