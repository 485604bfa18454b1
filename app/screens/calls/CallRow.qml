import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// One call of the log: the peer's picture and name (a tap calls back, or
// opens a group's chat), the outcome and kind, the length or outcome and
// when. A long press offers the removal. A lit row has a brand tint.
Rectangle {
    id: callRow

    required property CallsController controller
    property int row: -1
    readonly property var entry: row >= 0 && row < controller.rows.length ? controller.rows[row] : ({})
    readonly property color toneColour: entry.tone === "danger" ? KitTokens.tokens.danger
        : entry.tone === "violet" ? KitTokens.tokens.violet : KitTokens.tokens.brand

    objectName: "calls.row-" + row
    width: parent ? parent.width : 320
    height: 74
    color: entry.highlighted ? Qt.rgba(KitTokens.tokens.brand.r, KitTokens.tokens.brand.g, KitTokens.tokens.brand.b, 0.14)
        : "transparent"
    Behavior on color {
        ColorAnimation { duration: 240; easing.type: Easing.Bezier; easing.bezierCurve: [0.2, 0.8, 0.2, 1.0, 1, 1] }
    }

    Row {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 32
        spacing: 12

        Item {
            id: face
            width: 46
            height: 46
            InitialsAvatar {
                visible: callRow.entry.hasContact === true
                size: 46
                name: callRow.entry.initials || ""
                avatarPath: callRow.entry.avatar || ""
            }
            IconOrb {
                visible: callRow.entry.hasContact !== true
                icon: "person"
                diameter: 46
            }
            TapHandler {
                objectName: "calls.row-face"
                onTapped: callRow.controller.openPeer(callRow.row)
            }
        }
        Column {
            width: parent.width - face.width - right.width - 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                objectName: "calls.row-name"
                width: parent.width
                text: callRow.entry.name || ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: callRow.entry.missed ? KitTokens.tokens.danger : Theme.tokens.ink
                TapHandler { onTapped: callRow.controller.openPeer(callRow.row) }
            }
            Row {
                spacing: 4
                KitIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: callRow.entry.icon || ""
                    size: 15
                    color: callRow.toneColour
                }
                Text {
                    objectName: "calls.row-line"
                    text: callRow.entry.line || ""
                    font.pixelSize: 13
                    color: Theme.tokens.muted
                }
            }
        }
        Column {
            id: right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                objectName: "calls.row-outcome"
                anchors.right: parent.right
                text: callRow.entry.outcome || ""
                font.pixelSize: 14
                font.bold: true
                color: callRow.entry.connected ? Theme.tokens.ink : callRow.toneColour
            }
            Text {
                objectName: "calls.row-when"
                anchors.right: parent.right
                text: callRow.entry.when || ""
                font.pixelSize: 12
                color: Theme.tokens.muted
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.LeftButton
        onLongPressed: rowMenu.popup()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: rowMenu.popup()
    }
    DataMenu {
        id: rowMenu
        keyPrefix: "calls.row-menu-"
        entries: [{ name: "remove", label: "Remove from call history", icon: "delete", danger: true }]
        onChosen: callRow.controller.removeEntry(callRow.row)
    }
}
