import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// One bubble of a side as the chats draw it now: its fill, border and
// shadow, the sender's name, a reply, the message and the time, on the
// wallpaper pattern (a picture is not shown here).
Rectangle {
    id: preview

    property bool mine: true
    readonly property var side: mine ? Theme.outgoing : Theme.incoming

    objectName: "bubble-preview-" + (mine ? "sent" : "received")
    width: parent ? parent.width : 400
    height: Math.max(170, bubble.height + 40)
    radius: 12
    clip: true
    color: Theme.backdrop.background
    border.width: 1
    border.color: Theme.tokens.divider

    ChatBackdrop {
        anchors.fill: parent
        anchors.margins: 1
        background: Theme.backdrop.background
        wallpaper: Theme.backdrop.wallpaper
        patternOpacity: 0.07
    }

    Rectangle {
        objectName: "bubble-preview-shadow"
        visible: preview.side.shadow
        x: bubble.x
        y: bubble.y + 1
        width: bubble.width
        height: bubble.height
        radius: 14
        color: "transparent"
        border.width: 4
        border.color: Qt.rgba(Theme.tokens.shadow.r, Theme.tokens.shadow.g, Theme.tokens.shadow.b, 0.25)
    }

    Rectangle {
        id: bubble
        objectName: "bubble-preview-bubble"
        readonly property real most: Math.min(280, preview.width - 40)
        x: preview.mine ? preview.width - width - 20 : 20
        anchors.verticalCenter: parent.verticalCenter
        width: most
        height: content.implicitHeight + 20
        radius: 14
        color: preview.side.fill
        border.width: preview.side.border.a > 0 ? 1.5 : 0
        border.color: preview.side.border

        Column {
            id: content
            x: 12
            y: 10
            width: bubble.width - 24
            spacing: 6

            L.Text {
                english: preview.mine ? "You" : ":Asha"
                color: preview.side.name
                font.pixelSize: Math.round(12.5)
                font.bold: true
            }
            Rectangle {
                width: parent.width
                height: reply.implicitHeight + 12
                radius: 8
                color: preview.side.quote
                Rectangle { width: 3; height: parent.height; radius: 1.5; color: preview.side.quoteBar }
                L.Text {
                    id: reply
                    x: 11
                    anchors.verticalCenter: parent.verticalCenter
                    english: "Badminton today?"
                    color: preview.side.quoteInk
                    font.pixelSize: Math.round(12.5)
                }
            }
            L.Text {
                width: parent.width
                english: "Yes — 6 pm at the court. Bring the shuttles!"
                wrapMode: Text.Wrap
                color: preview.side.text
                font.pixelSize: 15
            }
            Row {
                anchors.right: parent.right
                spacing: 4
                L.Text {
                    english: "Today:6:12 PM"
                    untranslated: true
                    color: preview.side.time
                    font.pixelSize: 11
                }
                KitIcon {
                    visible: preview.mine
                    name: "done_all"
                    size: 15
                    color: Qt.rgba(preview.side.time.r, preview.side.time.g, preview.side.time.b, 1)
                }
            }
        }
    }
}
