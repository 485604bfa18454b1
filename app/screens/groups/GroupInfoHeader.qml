import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// The top of the group information sheet: avatar, name and member count
// (with the rename pencil for admins), the description and the members
// heading with "Add" for admins.
Column {
    id: header

    property QtObject controller

    signal avatarTapped()
    signal renameTapped()
    signal descriptionTapped()
    signal addTapped()

    topPadding: 16
    spacing: 0

    Item {
        x: 20
        width: header.width - 40
        height: 56

        InitialsAvatar {
            id: avatar
            objectName: "group-info-avatar"
            anchors.verticalCenter: parent.verticalCenter
            size: 48
            name: header.controller.initials
            avatarPath: header.controller.avatarPath
            group: true

            MouseArea {
                anchors.fill: parent
                enabled: header.controller.admin
                onClicked: header.avatarTapped()
            }
        }

        Column {
            anchors { left: avatar.right; leftMargin: 14; right: pencil.left; rightMargin: 8
                verticalCenter: parent.verticalCenter }
            spacing: 2

            L.Text {
                objectName: "group-info-title"
                width: parent.width
                english: header.controller.title
                untranslated: true
                font.pixelSize: 18
                font.weight: Font.ExtraBold
                color: Theme.tokens.ink
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            L.Text {
                objectName: "group-info-count"
                width: parent.width
                english: header.controller.countLine
                untranslated: true
                font.pixelSize: Math.round(12.5)
                color: Theme.tokens.muted
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }

        ToolButton {
            id: pencil
            objectName: "group-info-rename"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            visible: header.controller.admin
            width: visible ? 40 : 0
            height: 40
            ToolTip.visible: hovered
            ToolTip.text: L.Lang.translate("Rename group", L.Lang.revision)
            contentItem: KitIcon {
                name: "edit"
                size: 20
                color: Theme.tokens.ink2
            }
            background: null
            onClicked: header.renameTapped()
        }
    }

    Item {
        objectName: "group-info-description"
        x: 20
        width: header.width - 40
        visible: header.controller.showDescription
        height: visible ? description.implicitHeight + 16 : 0

        Row {
            y: 10
            width: parent.width
            spacing: 6

            L.Text {
                id: description
                objectName: "group-info-description-text"
                width: Math.min(implicitWidth, parent.width - (descPencil.visible ? 22 : 0))
                english: header.controller.description !== "" ? header.controller.description
                    : "Add a group description"
                untranslated: header.controller.description !== ""
                font.pixelSize: 13
                color: header.controller.description !== "" ? Theme.tokens.ink2 : Theme.tokens.muted
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            KitIcon {
                id: descPencil
                objectName: "group-info-description-pencil"
                visible: header.controller.admin
                name: "edit"
                size: 15
                color: Theme.tokens.muted
            }
        }

        MouseArea {
            anchors.fill: parent
            enabled: header.controller.admin
            onClicked: header.descriptionTapped()
        }
    }

    Item {
        x: 20
        width: header.width - 40
        height: 44

        L.Text {
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            english: "MEMBERS"
            font.pixelSize: Math.round(11.5)
            font.weight: Font.Bold
            font.letterSpacing: 1.2
            color: Theme.tokens.muted
        }

        Item {
            objectName: "group-info-add"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            visible: header.controller.admin
            width: addRow.implicitWidth + 16
            height: 36

            Row {
                id: addRow
                anchors.centerIn: parent
                spacing: 6

                KitIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "person_add"
                    size: 18
                    color: Theme.tokens.brand
                }
                L.Text {
                    anchors.verticalCenter: parent.verticalCenter
                    english: "Add"
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: Theme.tokens.brand
                }
            }

            MouseArea {
                anchors.fill: parent
                onClicked: header.addTapped()
            }
        }
    }
}
