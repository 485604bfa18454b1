import QtQuick
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "On this call": "You" first, then every member in the call with the
// connection dot and the badges Sharing, Recording and Muted; with nobody
// else yet, a line that the call waits for members.
CallLayerSheet {
    id: sheet

    // Its rows follow the call's: each {key, label, avatarPath, connected, badges}.
    property GroupCallController controller
    readonly property var people: controller ? controller.people : []

    objectName: "gcall.people-sheet"
    heading: "On this call"

    Repeater {
        model: sheet.people
        delegate: Item {
            id: row
            required property var modelData
            required property int index
            objectName: "gcall.person-" + index
            width: sheet.contentWidth
            height: 54

            InitialsAvatar {
                id: face
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                size: 38
                name: row.modelData.label
                avatarPath: row.modelData.avatarPath
                accountId: row.modelData.key
            }
            Rectangle {
                id: dot
                anchors { left: face.right; leftMargin: 10; verticalCenter: parent.verticalCenter }
                width: 8
                height: 8
                radius: 4
                color: row.modelData.connected ? KitTokens.tokens.brand : KitTokens.tokens.warn
            }
            L.Text {
                objectName: "gcall.person-label"
                anchors { left: dot.right; leftMargin: 8; verticalCenter: parent.verticalCenter }
                width: Math.max(0, row.width - face.width - 26 - badges.width - 8)
                english: row.modelData.label
                untranslated: true
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 15
                color: KitTokens.tokens.ink
            }
            Row {
                id: badges
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                spacing: 4
                Repeater {
                    model: row.modelData.badges
                    delegate: Rectangle {
                        id: badge
                        // "sharing", "recording" or "muted".
                        required property string modelData
                        readonly property color tint: modelData === "sharing" ? KitTokens.tokens.brand
                            : modelData === "recording" ? KitTokens.tokens.danger : KitTokens.tokens.muted
                        objectName: "gcall.badge." + modelData
                        width: badgeRow.implicitWidth + 12
                        height: 22
                        radius: 11
                        color: Qt.rgba(tint.r, tint.g, tint.b, 0.14)
                        Row {
                            id: badgeRow
                            anchors.centerIn: parent
                            spacing: 3
                            CallIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                size: 12
                                color: badge.tint
                                name: badge.modelData === "sharing" ? "screen_share"
                                    : badge.modelData === "recording" ? "record" : "mic_off"
                            }
                            L.Text {
                                english: badge.modelData === "sharing" ? "Sharing"
                                    : badge.modelData === "recording" ? "Recording" : "Muted"
                                font.pixelSize: 11
                                color: badge.tint
                            }
                        }
                    }
                }
            }
        }
    }
    L.Text {
        objectName: "gcall.people-waiting"
        visible: sheet.people.length < 2
        width: sheet.contentWidth
        english: "Waiting for members to join…"
        color: KitTokens.tokens.muted
        font.pixelSize: 13
    }
}
