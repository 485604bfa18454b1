import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The group information sheet for the group of `contactId`: photo, name and
// member count, the description, the members, the poll rule and the footer,
// with the admins' controls where the user is one. What shows and what
// happens is decided by the controller; this draws it.
Rectangle {
    id: page

    property alias contactId: controller.contactId
    readonly property alias controller: controller

    objectName: "group-info"
    color: Theme.tokens.page

    GroupInfoController {
        id: controller
    }

    function openMember(accountId) {
        page.memberShown = accountId
        const route = Sheets.showModal(page, memberSheet)
        if (!route)
            return
        route.finished.connect(key => {
            if (typeof key === "string")
                controller.memberAction(page, accountId, key)
        })
    }

    function openAdd() {
        const candidates = controller.addCandidates(page)
        if (candidates.length === 0)
            return
        page.candidates = candidates
        const route = Sheets.showModal(page, addSheet)
        if (!route)
            return
        route.finished.connect(picked => {
            if (picked && picked.length > 0)
                controller.addPicked(page, picked)
        })
    }

    // What the open member sheet and add-members sheet show.
    property string memberShown
    property var candidates: []

    Component {
        id: memberSheet
        GroupMemberSheet {
            controller: page.controller
            accountId: page.memberShown
        }
    }

    Component {
        id: addSheet
        GroupAddMembersSheet {
            candidates: page.candidates
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VelkaniAppBar {
            Layout.fillWidth: true
            navigator: page.StackView.view
            title: Component {
                L.Text {
                    english: "Group info"
                    color: Theme.tokens.ink
                    font.pixelSize: 18
                    font.weight: Font.ExtraBold
                }
            }
        }

        ListView {
            id: list
            objectName: "group-info-members"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            visible: controller.known
            model: controller
            header: GroupInfoHeader {
                width: list.width
                controller: page.controller
                onAvatarTapped: page.controller.pickPhoto(page)
                onRenameTapped: page.controller.rename(page)
                onDescriptionTapped: page.controller.describe(page)
                onAddTapped: page.openAdd()
            }
            delegate: GroupMemberRow {
                width: list.width
                onOpened: page.openMember(accountId)
            }
            footer: GroupInfoFooter {
                width: list.width
                controller: page.controller
                onPollRuleChanged: on => page.controller.setPollRule(page, on)
                onEndTapped: page.controller.end(page)
                onLeaveTapped: page.controller.leave(page)
            }
        }
    }
}
