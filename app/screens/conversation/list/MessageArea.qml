import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The message area: the list running bottom to top (newest at the bottom),
// the floating date pill while scrolled away and the round button that
// scrolls back to the newest message.
Item {
    id: area

    property ConversationController controller

    // A chat of at most this many rows sits directly under the header;
    // longer ones fill the area.
    readonly property int shrinkWrapRows: 40

    clip: true
    // The software scene graph paints a path icon that lies wholly outside
    // its clip with no clip at all: the icon of a row scrolled just above
    // the list would land on the header and stay there. Drawn into a layer
    // of the area's own size, nothing the list holds can reach beyond it.
    layer.enabled: GraphicsInfo.api === GraphicsInfo.Software

    // As tall as the rows while shrink-wrapped, else the whole area. Not a
    // binding: the resize lays the list out again, which may change
    // contentHeight during the write, and a binding stops at that loop with
    // a stale height (the top row cut off or the rows sunk to the bottom).
    MessageListFit {
        id: listFit
        anchors.fill: parent
        list: list
        shrinkWrapped: list.shrinkWrapped
    }

    ListView {
        id: list
        objectName: "message-list"

        readonly property bool shrinkWrapped: area.controller
            && area.controller.rows.count - (area.controller.rows.typingShown ? 1 : 0) <= area.shrinkWrapRows

        anchors { top: parent.top; left: parent.left; right: parent.right }
        verticalLayoutDirection: ListView.BottomToTop
        model: area.controller ? area.controller.rows : null
        // Rows are built as they come into view and go as they leave it.
        // Every row costs about half a MiB; a screen's worth built ahead on
        // both sides added a fifth to the resident set of a long chat and
        // more rows to build in the frame a page of older messages arrives.
        cacheBuffer: 0
        boundsBehavior: Flickable.StopAtBounds
        // No current row: a list keeps its current item built wherever it
        // lies, so item 0 (the newest row, far below once scrolled back)
        // would be built again each time a page comes in and the newest
        // page goes.
        currentIndex: -1

        delegate: Loader {
            id: entry
            required property string kind
            required property string messageId
            required property var memberIds
            required property int albumSize

            objectName: "row-" + (kind === "typing" ? "typing" : messageId)
            width: ListView.view.width
            sourceComponent: kind === "typing" ? typingItem : bubbleItem

            Component {
                id: typingItem
                TypingBubble { controller: area.controller; width: entry.width }
            }
            Component {
                id: bubbleItem
                // While rows are picked every row but a system notice is a
                // toggle with its check circle on the leading side.
                Item {
                    id: selectable
                    readonly property bool selecting: area.controller !== null && area.controller.selecting
                        && entry.kind !== "system"
                    // Each pick re-reads `selecting` (one notify), then a set lookup.
                    readonly property bool picked: area.controller !== null && area.controller.selecting
                        && entry.kind !== "system" && area.controller.isPicked(entry.messageId)
                    objectName: entry.kind === "system" ? "" : "select-row-" + entry.messageId
                    width: entry.width
                    height: bubble.height

                    // The marks of selection mode are made only while it lasts.
                    Loader {
                        anchors.fill: parent
                        active: selectable.picked
                        sourceComponent: Rectangle {
                            radius: 10
                            color: Qt.rgba(Theme.tokens.cyan.r, Theme.tokens.cyan.g, Theme.tokens.cyan.b, 0.12)
                        }
                    }
                    Loader {
                        id: leading
                        active: selectable.selecting
                        width: selectable.selecting ? 30 : 0
                        height: parent.height
                        sourceComponent: Item {
                            KitIcon {
                                objectName: "picked-" + entry.messageId
                                visible: selectable.picked
                                anchors.centerIn: parent
                                name: "check_circle"
                                size: 21
                                color: Theme.tokens.green
                            }
                            Rectangle {
                                objectName: "unpicked-" + entry.messageId
                                visible: !selectable.picked
                                anchors.centerIn: parent
                                width: 18
                                height: 18
                                radius: 9
                                color: "transparent"
                                border.color: Theme.tokens.muted
                                border.width: 1.6
                            }
                        }
                    }
                    MessageBubble {
                        id: bubble
                        x: leading.width
                        enabled: !selectable.selecting
                        controller: area.controller
                        kind: entry.kind
                        messageId: entry.messageId
                        memberIds: entry.memberIds
                        albumSize: entry.albumSize
                        highlighted: area.controller !== null && area.controller.highlightId !== ""
                            && area.controller.highlightId === entry.messageId
                        searchHit: area.controller !== null && area.controller.hits.shown
                            && area.controller.hits.isHit(entry.messageId)
                        width: entry.width - leading.width
                    }
                    Loader {
                        anchors.fill: parent
                        active: selectable.selecting
                        sourceComponent: MouseArea {
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            onClicked: area.controller.toggleRow(entry.messageId)
                            onPressAndHold: area.controller.toggleRow(entry.messageId)
                        }
                    }
                }
            }
        }
    }

    MessageListScroller {
        id: scroller
        objectName: "message-list-scroller"
        controller: area.controller
        view: list
        fit: listFit
    }

    // The date of the topmost visible row while scrolled away; taps pass through.
    Rectangle {
        id: datePill
        objectName: "date-pill"
        visible: scroller.dateLabel !== ""
        anchors { top: parent.top; topMargin: 8; horizontalCenter: parent.horizontalCenter }
        width: dateText.implicitWidth + 24
        height: dateText.implicitHeight + 8
        radius: height / 2
        color: Theme.tokens.surface2
        border.color: Theme.tokens.border
        L.Text {
            id: dateText
            anchors.centerIn: parent
            english: scroller.dateLabel
            color: Theme.tokens.ink2
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }

    // Back to the newest message.
    Rectangle {
        objectName: "scroll-to-bottom"
        visible: scroller.scrolledAway
        anchors { bottom: parent.bottom; bottomMargin: 12; horizontalCenter: parent.horizontalCenter }
        width: 40
        height: 40
        radius: 20
        color: Theme.tokens.surface
        border.color: Theme.tokens.border
        KitIcon {
            anchors.centerIn: parent
            name: "chevron_right"
            rotation: 90
            size: 22
            color: Theme.tokens.ink
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: scroller.scrollToBottom()
        }
    }
}
