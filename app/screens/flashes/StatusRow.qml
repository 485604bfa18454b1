import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// One author on the Flashes page, or the user's own row.
Item {
    id: row

    required property var entry
    property bool own: false

    signal tapped()
    signal flashbacks()

    height: 68

    MouseArea { anchors.fill: parent; onClicked: row.tapped() }

    Rectangle {
        id: ring
        anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
        width: 57
        height: 57
        radius: 28.5
        color: Theme.tokens.border
        gradient: !row.own && row.entry.unviewed ? living : null
        Gradient {
            id: living
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.tokens.brand }
            GradientStop { position: 1; color: Theme.tokens.accent }
        }
        Rectangle {
            anchors.centerIn: parent
            width: 52
            height: 52
            radius: 26
            color: Theme.tokens.page
            InitialsAvatar {
                anchors.centerIn: parent
                size: 48
                name: row.entry.initials
                avatarPath: row.entry.avatar
                accountId: row.entry.accountId
            }
        }
    }
    Column {
        anchors { left: ring.right; leftMargin: 12; right: eye.left; verticalCenter: parent.verticalCenter }
        L.Text {
            objectName: "status-row-title"
            width: parent.width
            english: row.entry.label
            untranslated: true
            color: Theme.tokens.ink
            font.pixelSize: 16
            font.bold: true
            elide: Text.ElideRight
        }
        L.Text {
            objectName: "status-row-subtitle"
            english: row.entry.subtitle
            untranslated: true
            color: Theme.tokens.muted
            font.pixelSize: 13
        }
    }
    FlashIconButton {
        id: eye
        objectName: "status-own-flashbacks"
        visible: row.own
        width: row.own ? implicitWidth : 0
        anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
        icon: "visibility"
        tip: "My Flashbacks"
        tint: Theme.tokens.ink2
        onClicked: row.flashbacks()
    }
}
