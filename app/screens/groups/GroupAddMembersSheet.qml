import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// The add-members sheet: a check row per contact that may join and "Add to
// group", which closes the sheet with the picked account ids.
Column {
    id: sheet

    // Maps of accountId, display, initials and avatarPath.
    property var candidates: []
    property var picked: []

    objectName: "group-add-sheet"
    width: parent ? parent.width : 360
    leftPadding: 20
    rightPadding: 20
    bottomPadding: 16
    spacing: 6

    function toggle(accountId) {
        const at = picked.indexOf(accountId)
        const next = picked.slice()
        if (at < 0)
            next.push(accountId)
        else
            next.splice(at, 1)
        picked = next
    }

    SheetGrabber {
        anchors.horizontalCenter: parent.horizontalCenter
        margin: 10
    }

    L.Text {
        english: "Add members"
        font.pixelSize: 17
        font.weight: Font.ExtraBold
        color: Theme.tokens.ink
        bottomPadding: 4
    }

    ListView {
        objectName: "group-add-list"
        width: sheet.width - 40
        height: Math.min(contentHeight, 360)
        clip: true
        model: sheet.candidates
        delegate: Item {
            id: candidate
            required property var modelData
            readonly property bool checked: sheet.picked.indexOf(modelData.accountId) >= 0
            objectName: "group-add-row-" + modelData.accountId
            width: ListView.view.width
            height: 52

            Rectangle {
                id: box
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                radius: 6
                color: candidate.checked ? Theme.tokens.brand : "transparent"
                border.width: candidate.checked ? 0 : 1.6
                border.color: Theme.tokens.border

                KitIcon {
                    anchors.centerIn: parent
                    visible: candidate.checked
                    name: "check"
                    size: 16
                    color: Theme.tokens.onBrand
                }
            }

            L.Text {
                anchors { left: box.right; leftMargin: 14; right: avatar.left; rightMargin: 10
                    verticalCenter: parent.verticalCenter }
                english: candidate.modelData.display
                untranslated: true
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.tokens.ink
                maximumLineCount: 1
                elide: Text.ElideRight
            }

            InitialsAvatar {
                id: avatar
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                size: 36
                name: candidate.modelData.initials
                avatarPath: candidate.modelData.avatarPath
                accountId: candidate.modelData.accountId
            }

            MouseArea {
                anchors.fill: parent
                onClicked: sheet.toggle(candidate.modelData.accountId)
            }
        }
    }

    GradientButton {
        objectName: "group-add-button"
        width: sheet.width - 40
        label: "Add to group"
        buttonHeight: 52
        onClicked: {
            const route = KitScopes.routeOf(sheet)
            if (route)
                route.finish(sheet.picked)
        }
    }
}
