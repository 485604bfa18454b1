import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The profile page of one chat: avatar, name and marks, account id or
// handle, circle, the line under the name and the status, then the action
// buttons and the rows. Every control closes the page with its key for the
// conversation that opened it; what shows is decided by the controller.
Rectangle {
    id: page

    property string contactId
    // The opener's RouteResult, which the chosen key is reported to.
    property QtObject outcome
    readonly property alias controller: controller

    objectName: "contact-detail"
    color: KitTokens.tokens.page

    ContactDetailController {
        id: controller
        contactId: page.contactId
        outcome: page.outcome
    }

    function choose(key) {
        controller.close(page, key)
    }

    component Gap: Item {
        property Item before
        width: 1
        visible: before !== null && before.visible
    }

    // No title; the way back leads, and going back closes with no key.
    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        implyLeading: false
        color: "transparent"
        titleSpacing: 4
        title: Component {
            Item {
                objectName: "contact-detail.back"
                width: 40
                height: 40
                Accessible.role: Accessible.Button
                Accessible.name: L.Lang.translate("Back", L.Lang.revision)
                ProfileIcon {
                    anchors.centerIn: parent
                    name: "chevron_left"
                    size: 24
                    color: KitTokens.tokens.ink
                }
                TapHandler { onTapped: page.StackView.view.pop() }
            }
        }
    }

    Flickable {
        id: scroller
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentHeight: content.implicitHeight + 8 + 28
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        Column {
            id: content
            x: 18
            y: 8
            width: scroller.width - 36

            InitialsAvatar {
                id: avatar
                objectName: "profile-avatar"
                anchors.horizontalCenter: parent.horizontalCenter
                size: 104
                name: controller.initials
                online: controller.online
                avatarPath: controller.avatarPath
                group: controller.group
                official: controller.official
                focusCollection: controller.focus
                accountId: controller.avatarAccount
                TapHandler { onTapped: page.choose("avatar") }
            }

            Item { width: 1; height: 14 }

            Row {
                id: nameRow
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6

                HandleName {
                    id: nameView
                    objectName: "profile-name"
                    maximumWidth: Math.max(0, content.width - (onlineLabel.visible ? onlineLabel.width + nameRow.spacing : 0))
                    verified: controller.verified
                    starred: controller.starred
                    official: controller.official
                    iconSize: 20
                    gap: 6
                    name: nameComponent
                }
                L.Text {
                    id: onlineLabel
                    objectName: "profile-online"
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 3
                    visible: !controller.group && !controller.focus && controller.onlineLabelShown
                    english: controller.online ? "Online" : "Offline"
                    font.pixelSize: Math.round(12.5)
                    font.weight: Font.DemiBold
                    color: controller.online ? KitTokens.tokens.green : KitTokens.tokens.muted
                }
            }

            Gap { height: 10; before: idCard }
            AccountIdCard {
                id: idCard
                width: Math.min(parent.width, 360)
                anchors.horizontalCenter: parent.horizontalCenter
                visible: controller.cardAccount.length > 0
                accountId: controller.cardAccount
                label: "Account ID · tap to copy"
                copiedMessage: "Account ID copied"
            }

            Gap { height: 4; before: handleLine }
            TextEdit {
                id: handleLine
                objectName: "profile-handle"
                width: parent.width
                visible: controller.handleLine.length > 0
                text: controller.handleLine
                readOnly: true
                selectByMouse: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: KitTokens.tokens.ink2
                selectionColor: KitTokens.tokens.brand
            }

            Gap { height: 6; before: circleTag }
            CircleTag {
                id: circleTag
                objectName: "profile-circle-tag"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: controller.circleName.length > 0
                name: controller.circleName
                size: 12
            }

            Gap { height: 4; before: subtitle }
            L.Text {
                id: subtitle
                objectName: "profile-subtitle"
                width: parent.width
                visible: controller.subtitle.length > 0
                english: controller.subtitle
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: Math.round(12.5)
                color: controller.subtitleGreen ? KitTokens.tokens.green : KitTokens.tokens.muted
            }

            Gap { height: 10; before: status }
            Text {
                id: status
                objectName: "profile-status"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 320)
                visible: controller.status.length > 0
                // The status is the contact's own text: escaped, never markup.
                text: "<span style=\"font-weight:800; letter-spacing:0.3px\">"
                    + L.Lang.translate("Aham: ", L.Lang.revision) + "</span>"
                    + controller.status.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                textFormat: Text.RichText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.45
                font.pixelSize: Math.round(13.5)
                color: KitTokens.tokens.ink2
            }

            Item { width: 1; height: 18 }
            GlassCard {
                width: parent.width
                padding: 0
                implicitHeight: actionRow.implicitHeight + 2 * edge
                Row {
                    id: actionRow
                    x: 6
                    width: parent.width - 12
                    Repeater {
                        model: controller.actions
                        ProfileAction {
                            required property var modelData
                            width: actionRow.width / Math.max(1, controller.actions.length)
                            key: modelData.key
                            label: modelData.label
                            icon: modelData.icon
                            onChosen: key => page.choose(key)
                        }
                    }
                }
            }

            Item { width: 1; height: 18 }
            GlassCard {
                width: parent.width
                padding: 0
                implicitHeight: settingsColumn.implicitHeight + 8 + 2 * edge
                Column {
                    id: settingsColumn
                    y: 4
                    width: parent.width
                    Repeater {
                        model: controller.settingsRows
                        delegate: rowDelegate
                    }
                }
            }

            Item { width: 1; height: 14 }
            GlassCard {
                width: parent.width
                padding: 0
                implicitHeight: closingColumn.implicitHeight + 8 + 2 * edge
                Column {
                    id: closingColumn
                    y: 4
                    width: parent.width
                    Repeater {
                        model: controller.closingRows
                        delegate: rowDelegate
                    }
                }
            }
        }
    }

    Component {
        id: rowDelegate
        ProfileRow {
            required property var modelData
            width: parent ? parent.width : 0
            key: modelData.key
            label: modelData.label
            second: modelData.second
            icon: modelData.icon
            filled: modelData.filled
            tone: modelData.tone
            danger: modelData.danger
            hasBadge: modelData.hasBadge
            badgeOn: modelData.badgeOn
            badgeKey: modelData.badgeKey
            onChosen: key => page.choose(key)
        }
    }

    // The name, in the gradient for the official account. Its natural width
    // comes from its metrics, not from the label, whose size would follow
    // the width given to it once elided.
    Component {
        id: nameComponent
        Item {
            implicitWidth: Math.ceil(metrics.advanceWidth) + 1
            implicitHeight: label.implicitHeight
            TextMetrics { id: metrics; font: label.font; text: controller.name }
            L.Text {
                id: label
                width: parent.width
                visible: !controller.official
                english: controller.name
                untranslated: true
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 22
                font.weight: Font.ExtraBold
                color: KitTokens.tokens.ink
            }
            GradientText {
                width: parent.width
                visible: controller.official
                english: controller.name
                untranslated: true
                elide: Text.ElideRight
                maximumLineCount: 1
                font: label.font
            }
        }
    }
}
