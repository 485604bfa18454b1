import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The chat list's top bar: the account switcher, the quick actions that
// apply (mark all read, lock, the developer tools), the View menu and my
// avatar. Exactly 64 px high beside the desktop pane.
Item {
    id: bar

    // The chat list's model: the filters, their counts and the View choices.
    required property ChatListModel list

    objectName: "chats-top-bar"
    implicitHeight: ctl.twoPane ? 64 : content.implicitHeight + 16

    ChatsTopBarController {
        id: ctl
        anchor: bar
    }

    // One compact icon button: the gradient icon, or a plain one in `tint`.
    component BarAction: ToolButton {
        id: action

        property string glyph
        property string tooltip
        property color tint: "transparent"
        property url image

        implicitWidth: 40
        implicitHeight: 40
        padding: 0
        ToolTip.visible: hovered
        ToolTip.text: L.Lang.translate(tooltip, L.Lang.revision)
        contentItem: Item {
            GradientIcon {
                anchors.centerIn: parent
                visible: action.image.toString() === "" && action.tint.a === 0
                name: action.glyph
                size: 24
            }
            KitIcon {
                anchors.centerIn: parent
                visible: action.image.toString() === "" && action.tint.a > 0
                name: action.glyph
                size: 24
                color: action.tint
            }
            Image {
                anchors.centerIn: parent
                visible: action.image.toString() !== ""
                width: 24
                height: 24
                source: action.image
                smooth: true
            }
        }
        background: Rectangle {
            radius: height / 2
            color: KitTokens.tokens.ink
            opacity: action.down ? 0.12 : action.hovered ? 0.06 : 0
        }
    }

    Row {
        id: content
        x: 15
        width: bar.width - 30
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        AccountSwitcher {
            id: switcher
            anchors.verticalCenter: parent.verticalCenter
            title: "Velkani"
        }

        Item {
            width: Math.max(0, content.width - switcher.width - actions.width)
            height: 1
        }

        Row {
            id: actions
            anchors.verticalCenter: parent.verticalCenter

            BarAction {
                objectName: "mark-all-read"
                visible: ctl.markAllReadShown
                tooltip: "Mark all read"
                image: Screen.devicePixelRatio > 1 ? "qrc:/velkani/assets/status/3.0x/read.png"
                    : "qrc:/velkani/assets/status/read.png"
                onClicked: ctl.markAllRead(bar)
            }
            BarAction {
                objectName: "chats-lock"
                visible: ctl.lockShown
                glyph: "lock"
                tooltip: "Lock Velkani"
                onClicked: ctl.lockNow()
            }
            BarAction {
                objectName: "chats-diagnostics"
                visible: ctl.testingTools
                glyph: "bug_report"
                tooltip: "Diagnostics"
                onClicked: ctl.openDiagnostics(bar)
            }
            BarAction {
                objectName: "chats-delete-identity"
                visible: ctl.testingTools
                glyph: "delete_forever"
                tint: KitTokens.tokens.danger
                tooltip: "Delete Identity"
                onClicked: ctl.confirmWipe(bar)
            }
            BarAction {
                id: viewButton
                objectName: "chats-view-menu"
                glyph: bar.list.filterActive ? "filter_alt" : "filter_list"
                tooltip: "View"
                onClicked: viewMenu.popup(viewButton, 0, viewButton.height)
            }

            Item { width: 4; height: 1 }

            InitialsAvatar {
                id: avatar
                objectName: "chats-header-avatar"
                anchors.verticalCenter: parent.verticalCenter
                size: 36
                name: ctl.initials
                online: true
                avatarPath: ctl.avatarPath
                accountId: "self"

                TapHandler {
                    onTapped: ctl.openMyFlashes(avatar)
                    onLongPressed: ctl.openSettings(avatar)
                }
            }
        }
    }

    // One View menu entry: its icon, label and count; the chosen one in
    // the brand colour and bold.
    component ViewEntry: MenuItem {
        id: entry

        property string glyph
        property string label
        property int count
        property bool chosen
        property int value

        height: 48
        contentItem: Row {
            spacing: 12
            leftPadding: 4
            rightPadding: 4

            KitIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: entry.glyph
                size: 18
                color: entry.chosen ? KitTokens.tokens.brand : Theme.chrome.menuInk2
            }
            L.Text {
                anchors.verticalCenter: parent.verticalCenter
                width: 150
                english: entry.label
                font.pixelSize: 14
                font.weight: entry.chosen ? Font.Bold : Font.Medium
                color: entry.chosen ? Theme.chrome.menuInk : Theme.chrome.menuInk2
            }
            Text {
                objectName: entry.objectName + "-count"
                anchors.verticalCenter: parent.verticalCenter
                text: String(entry.count)
                font.pixelSize: Math.round(12.5)
                font.weight: Font.Bold
                color: Theme.chrome.menuInk2
            }
        }
        onTriggered: bar.list.setView(value)
    }

    Menu {
        id: viewMenu
        objectName: "chats-view-entries"

        Repeater {
            model: 4

            delegate: ViewEntry {
                required property int index
                objectName: "view-" + index
                glyph: bar.list.quickIcons[index]
                label: bar.list.quickLabels[index]
                count: bar.list.quickCounts[index]
                chosen: bar.list.quickFilter === index && bar.list.circleFilter === "" && !bar.list.focusMode
                value: index
            }
        }
        ViewEntry {
            objectName: "view-focus"
            glyph: "focus"
            label: "Focus"
            count: bar.list.focusCount
            chosen: bar.list.focusMode
            value: 98
        }
        ViewEntry {
            objectName: "view-circles"
            glyph: "circles"
            label: "Circles"
            count: bar.list.circleTotal
            chosen: bar.list.circleFilter !== ""
            value: 100
        }
    }
}
