import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// A live sample of one surface group, drawn with the theme in effect: a
// menu, a pop-up, two settings rows, the three notices or the search bar.
Rectangle {
    id: preview

    property string group
    // The pop-up border's colour for the close ring.
    property color ringColour: Theme.chrome.edge

    objectName: "surface-preview-" + group
    width: parent ? parent.width : 400
    height: sample.height + 32
    radius: 10
    color: Theme.tokens.page
    border.width: 1
    border.color: Theme.tokens.divider

    Loader {
        id: sample
        x: 16
        y: 16
        width: parent.width - 32
        sourceComponent: ({ menus: menus, popups: popups, settings: settings, notices: notices,
            search: search })[preview.group] || null
    }

    component MenuEntry: Row {
        id: entry
        property string icon
        property string label
        spacing: 12
        height: 40
        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: entry.icon
            size: 20
            color: Theme.chrome.menuInk2
        }
        L.Text {
            anchors.verticalCenter: parent.verticalCenter
            english: entry.label
            color: Theme.chrome.menuInk
            font.pixelSize: 15
        }
    }

    Component {
        id: menus
        Item {
            height: menu.height
            Rectangle {
                id: menu
                anchors.right: parent.right
                width: 220
                height: entries.implicitHeight + 16
                radius: 16
                color: Theme.chrome.menuFill
                border.width: Theme.chrome.menuEdge.a > 0 ? Theme.chrome.edgeWidth : 0
                border.color: Theme.chrome.menuEdge
                Column {
                    id: entries
                    x: 16
                    y: 8
                    MenuEntry { icon: "search"; label: "Search chat" }
                    MenuEntry { icon: "folder"; label: "Data" }
                    MenuEntry { icon: "notifications"; label: "Ringtone" }
                }
            }
        }
    }

    Component {
        id: popups
        Rectangle {
            height: popupBody.implicitHeight + 36
            radius: 16
            color: Theme.chrome.popupFill
            border.width: Theme.chrome.popupEdge.a > 0 ? Theme.chrome.edgeWidth : 0
            border.color: Theme.chrome.popupEdge
            Column {
                id: popupBody
                x: 18
                y: 18
                width: parent.width - 36
                spacing: 8
                Item {
                    width: parent.width
                    height: 30
                    L.Text {
                        anchors.verticalCenter: parent.verticalCenter
                        english: "Clear this chat?"
                        color: Theme.chrome.popupTitle
                        font.pixelSize: 17
                        font.weight: Font.ExtraBold
                    }
                    Rectangle {
                        anchors.right: parent.right
                        width: 30
                        height: 30
                        radius: 15
                        color: Theme.chrome.popupFill
                        border.width: 2
                        border.color: preview.ringColour
                        KitIcon {
                            anchors.centerIn: parent
                            name: "close"
                            size: 16
                            color: Theme.chrome.popupTitle
                        }
                    }
                }
                L.Text {
                    width: parent.width
                    english: "Every message here goes from this device. The other person keeps theirs."
                    wrapMode: Text.Wrap
                    color: Theme.chrome.popupText
                    font.pixelSize: 14
                }
            }
        }
    }

    Component {
        id: settings
        Column {
            // Samples only: a tap leads nowhere.
            PanelRow {
                objectName: "surface-preview-notifications"
                width: parent.width
                icon: "notifications"
                title: "Notifications"
                subtitle: "Message, group and call alerts"
                tappable: true
            }
            PanelRow {
                objectName: "surface-preview-privacy"
                width: parent.width
                icon: "lock"
                title: "Privacy"
                subtitle: "Last seen, read receipts, blocked"
                tappable: true
            }
        }
    }

    component NoticeSample: ChromePanel {
        id: notice
        property string kind
        property string icon
        property string text
        property color ownIcon
        width: parent.width
        fill: KitInk.noticeFill(kind, KitInk.revision)
        Row {
            spacing: 10
            KitIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: notice.icon
                size: 20
                color: KitInk.noticeFillSet(notice.kind, KitInk.revision)
                    ? KitInk.noticeInk(notice.kind, KitInk.revision) : notice.ownIcon
            }
            L.Text {
                anchors.verticalCenter: parent.verticalCenter
                english: notice.text
                color: KitInk.noticeInk(notice.kind, KitInk.revision)
                font.pixelSize: 14
            }
        }
    }

    Component {
        id: notices
        Column {
            spacing: 10
            NoticeSample {
                kind: "success"; icon: "check_circle"; text: "Saved to your Focus"; ownIcon: Theme.tokens.green
            }
            NoticeSample {
                kind: "info"; icon: "info"; text: "Not connected yet — try again in a moment"; ownIcon: Theme.tokens.brand
            }
            NoticeSample {
                kind: "error"; icon: "error"; text: "The relay refused the beacon — try again"
                ownIcon: Theme.tokens.danger
            }
        }
    }

    Component {
        id: search
        VelkaniSearchField { hint: "Search :Handles" }
    }
}
