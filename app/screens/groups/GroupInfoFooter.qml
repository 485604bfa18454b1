import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// The end of the group information sheet: the poll rule (a switch for
// admins, a lock for others), "End group for everyone" for admins, and the
// ended line, the no-longer-a-member line or "Leave group".
Column {
    id: footer

    property QtObject controller

    signal pollRuleChanged(bool on)
    signal endTapped()
    signal leaveTapped()

    topPadding: 8
    bottomPadding: 24

    Item {
        objectName: "group-info-poll-rule"
        x: 20
        width: footer.width - 40
        visible: footer.controller.showPollRule
        height: visible ? pollTexts.implicitHeight + 24 : 0

        KitIcon {
            id: pollIcon
            anchors.verticalCenter: parent.verticalCenter
            name: "check_circle"
            size: 22
            color: Theme.tokens.brand
        }

        Column {
            id: pollTexts
            anchors { left: pollIcon.right; leftMargin: 14; right: pollEnd.left; rightMargin: 10
                verticalCenter: parent.verticalCenter }
            spacing: 3

            L.Text {
                width: parent.width
                english: "Only admins create polls"
                font.pixelSize: Math.round(14.5)
                font.weight: Font.DemiBold
                color: Theme.tokens.ink
                wrapMode: Text.Wrap
            }
            L.Text {
                objectName: "group-info-poll-subtitle"
                width: parent.width
                english: footer.controller.pollsAdminsOnly ? "Members can vote, not start polls."
                    : "Every member can start a poll."
                font.pixelSize: 12
                color: Theme.tokens.muted
                wrapMode: Text.Wrap
            }
        }

        Item {
            id: pollEnd
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            width: footer.controller.admin ? pollSwitch.width : lock.width
            height: Math.max(pollSwitch.height, lock.height)

            OnOffBadge {
                id: pollSwitch
                objectName: "group-info-poll-switch"
                anchors.verticalCenter: parent.verticalCenter
                visible: footer.controller.admin
                on: footer.controller.pollsAdminsOnly
            }
            KitIcon {
                id: lock
                objectName: "group-info-poll-lock"
                anchors.verticalCenter: parent.verticalCenter
                visible: !footer.controller.admin
                name: "lock"
                size: 20
                color: Theme.tokens.muted
            }
            MouseArea {
                anchors.fill: parent
                enabled: footer.controller.admin
                onClicked: footer.pollRuleChanged(!footer.controller.pollsAdminsOnly)
            }
        }
    }

    GroupDangerEntry {
        objectName: "group-info-end"
        x: 20
        width: footer.width - 40
        visible: footer.controller.admin && !footer.controller.ended
        icon: "close"
        title: "End group for everyone"
        onTapped: footer.endTapped()
    }

    L.Text {
        objectName: "group-info-footer-line"
        x: 20
        width: footer.width - 40
        visible: footer.controller.footer !== "leave"
        topPadding: 14
        english: footer.controller.footer === "ended" ? "This group has ended — read-only history."
            : "You are no longer a member of this group."
        font.pixelSize: 13
        color: Theme.tokens.muted
        wrapMode: Text.Wrap
    }

    GroupDangerEntry {
        objectName: "group-info-leave"
        x: 20
        width: footer.width - 40
        visible: footer.controller.footer === "leave"
        icon: "arrow_forward"
        title: "Leave group"
        onTapped: footer.leaveTapped()
    }
}
