import QtQuick
import QtQuick.Layouts
import Velkani.Kit

// One Ping in the Pings list: a status disc (done, overdue or ahead), the
// name with its distance pill, the action, when it is due and the chat it
// was set in. Its accent is muted once done, the warning colour while
// overdue, else the brand colour; a highlighted card has a 2 px warning
// edge. Colours and edge change over 220 ms. A tap asks for the detail.
Rectangle {
    id: card

    // {id, key, title, action, when, pill, status ("done", "overdue",
    // "ahead"), chat, focus, highlighted}; the text colours come from `tokens`.
    required property var ping
    required property var tokens

    signal opened()

    readonly property bool done: ping.status === "done"
    readonly property bool overdue: ping.status === "overdue"
    readonly property color accent: done ? tokens.muted : overdue ? tokens.warn : KitTokens.tokens.brand

    objectName: ping.key
    implicitHeight: body.implicitHeight + 24
    radius: 12
    color: "transparent"
    border.width: ping.highlighted ? 2 : 1
    border.color: ping.highlighted ? tokens.warn : tokens.divider

    Behavior on border.color { ColorAnimation { duration: 220 } }
    Behavior on border.width { NumberAnimation { duration: 220 } }

    RowLayout {
        id: body
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 12

        Rectangle {
            objectName: "ping-status-" + card.ping.status
            Layout.alignment: Qt.AlignTop
            implicitWidth: 44
            implicitHeight: 44
            radius: 22
            gradient: card.done || card.overdue ? null : living
            color: card.done ? card.tokens.surface2 : Qt.rgba(card.tokens.warn.r, card.tokens.warn.g,
                card.tokens.warn.b, 0.18)
            Behavior on color { ColorAnimation { duration: 220 } }
            LivingGradient { id: living }
            KitIcon {
                anchors.centerIn: parent
                name: card.done ? "check" : "notifications"
                size: 22
                color: card.done ? card.tokens.muted : card.overdue ? card.tokens.warn : KitTokens.tokens.onBrand
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    objectName: "ping-title"
                    Layout.fillWidth: true
                    text: card.ping.title
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    font.strikeout: card.done
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: card.done ? card.tokens.muted : card.tokens.ink
                    Behavior on color { ColorAnimation { duration: 220 } }
                }
                Rectangle {
                    implicitWidth: pill.implicitWidth + 16
                    implicitHeight: pill.implicitHeight + 6
                    radius: height / 2
                    color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.14)
                    Behavior on color { ColorAnimation { duration: 220 } }
                    Text {
                        id: pill
                        objectName: "ping-pill"
                        anchors.centerIn: parent
                        text: card.ping.pill
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: card.accent
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                visible: text !== ""
                text: card.ping.action
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 13
                color: card.tokens.ink2
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 5
                KitIcon { name: "schedule"; size: 14; color: card.tokens.muted }
                Text {
                    text: card.ping.when
                    font.pixelSize: 12
                    maximumLineCount: 1
                    color: card.tokens.muted
                }
                KitIcon {
                    visible: card.ping.chat !== ""
                    Layout.leftMargin: 6
                    name: card.ping.focus ? "focus" : "forum"
                    size: 14
                    color: card.tokens.muted
                }
                Text {
                    objectName: "ping-chat"
                    visible: card.ping.chat !== ""
                    Layout.fillWidth: true
                    text: card.ping.chat
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                    color: card.tokens.muted
                }
                Item { Layout.fillWidth: card.ping.chat === "" }
            }
        }
    }

    TapHandler { onTapped: card.opened() }
}
