import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Theme
import Velkani.Screens

// One row of the message list, full list width: a system notice's pill, or
// the bubble of a message on its side with its body, footer, reaction chip,
// menu chevron and quick icons. A tap on a quote jumps to the quoted
// message; a double tap runs the user's double-tap action (a single tap
// then waits the double-click interval, so only one of them runs); a long
// press picks the row; a secondary click or the chevron opens the message
// menu. Dragging the row past 28 % of its width replies (left to right) or
// runs the swipe action (right to left); the row always springs back.
Item {
    id: bubble

    property ConversationController controller
    property string kind
    property string messageId
    property var memberIds: []
    property int albumSize: 0
    property bool highlighted: false
    property bool searchHit: false

    // Space kept free at both sides of the list.
    readonly property real gutter: 10
    readonly property real swipeThreshold: width * 0.28
    // The widest a bubble may be: 72 % of the list's width, narrower for
    // photos and videos shown edge to edge.
    readonly property real mediaWidth: Math.min(0.72 * width, facts.albumRow ? 280 : 260)
    readonly property real maxBubbleWidth: facts.edgeToEdge ? mediaWidth : 0.72 * width
    readonly property var padding: facts.bare || facts.framedMedia ? [3, 3, 3, 3]
        : facts.edgeToEdge ? [0, 0, 0, 0] : [14, 9, 14, 8]
    readonly property bool chipShown: facts.reactionLabel !== ""
    readonly property var side: facts.mine ? Theme.outgoing : Theme.incoming

    width: ListView.view ? ListView.view.width : (parent ? parent.width : 0)
    implicitHeight: facts.system ? pill.implicitHeight : swipeRow.height
    height: implicitHeight

    BubbleFacts {
        id: facts
        contactId: bubble.controller ? bubble.controller.contactId : ""
        messageId: bubble.messageId
        memberIds: bubble.memberIds
    }

    // A row makes only the parts it shows: the pill of a system notice,
    // the swipe hints while it slides, the quick icons, chip and chevron
    // when it has them.
    Loader {
        id: pill
        active: facts.system
        visible: active
        x: bubble.gutter
        width: bubble.width - 2 * bubble.gutter
        sourceComponent: SystemPill {
            text: facts.systemText
            startAligned: facts.systemStart
            keyIcon: facts.systemKey
        }
    }

    Item {
        id: swipeRow
        objectName: "bubbleswipe-" + bubble.messageId
        visible: facts.known && !facts.system
        width: bubble.width
        height: 4 + host.height + (bubble.chipShown ? chip.height * 0.8 : 0)
            + (!bubble.chipShown ? 4 : facts.footerInline ? 6 : 0)

        Loader {
            active: slide.x > 0
            width: Math.max(0, slide.x)
            height: swipeRow.height
            sourceComponent: BubbleSwipeHint {
                objectName: "bubble-hint-reply"
                icon: "reply"
                label: L.Lang.keyed("reply", L.Lang.revision)
                translated: true
                color: KitTokens.tokens.brand
            }
        }
        Loader {
            active: slide.x < 0
            x: swipeRow.width + Math.min(0, slide.x)
            width: Math.max(0, -slide.x)
            height: swipeRow.height
            sourceComponent: BubbleSwipeHint {
                objectName: "bubble-hint-action"
                atRight: true
                icon: facts.swipeAction === "edit" ? "edit" : "delete"
                label: facts.swipeAction === "edit" ? "Edit" : "Delete for me"
                color: facts.swipeAction === "edit" ? KitTokens.tokens.brand : KitTokens.tokens.danger
            }
        }

        MouseArea {
            id: press
            objectName: "bubble-press-" + bubble.messageId
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            drag.target: slide
            drag.axis: Drag.XAxis
            drag.minimumX: facts.swipeToAction ? -swipeRow.width : 0
            drag.maximumX: facts.swipeToReply ? swipeRow.width : 0

            // Presses outside the bubble only drag.
            function onBubble(mouse) {
                const p = mapToItem(frame, mouse.x, mouse.y)
                return p.x >= 0 && p.y >= 0 && p.x <= frame.width && p.y <= frame.height
            }
            function tap() {
                if (facts.jumpTarget !== "" && bubble.controller)
                    bubble.controller.jumpToMessage(facts.jumpTarget)
            }

            onClicked: mouse => {
                if (slide.x !== 0 || !onBubble(mouse) || !bubble.controller)
                    return
                if (mouse.button === Qt.RightButton) {
                    if (!facts.deleted)
                        bubble.controller.openMessageMenu(bubble, bubble.messageId)
                } else if (facts.doubleTapArmed) {
                    tapWait.start()
                } else {
                    tap()
                }
            }
            onDoubleClicked: mouse => {
                if (mouse.button !== Qt.LeftButton || !facts.doubleTapArmed || !onBubble(mouse)) {
                    // The second press then counts as a click of its own.
                    mouse.accepted = false
                    return
                }
                tapWait.stop()
                bubble.controller.doubleTapMessage(bubble.messageId)
            }
            onPressAndHold: mouse => {
                if (mouse.button === Qt.LeftButton && slide.x === 0 && onBubble(mouse) && bubble.controller)
                    bubble.controller.toggleRow(bubble.messageId)
            }
            onReleased: {
                const offset = slide.x
                springBack.restart()
                if (offset >= bubble.swipeThreshold) {
                    if (!facts.deleted && bubble.controller)
                        bubble.controller.armReply(bubble.messageId)
                } else if (offset <= -bubble.swipeThreshold) {
                    facts.runSwipeAction(bubble)
                }
            }
            onCanceled: springBack.restart()

            ClockTimer {
                id: tapWait
                interval: Qt.styleHints.mouseDoubleClickInterval
                onTriggered: press.tap()
            }

            Item {
                id: slide
                objectName: "bubble-slide-" + bubble.messageId
                width: swipeRow.width
                height: swipeRow.height

                Row {
                    id: line
                    x: facts.mine ? slide.width - bubble.gutter - width : bubble.gutter
                    y: 4
                    spacing: quick.visible ? 4 : 0
                    layoutDirection: facts.mine ? Qt.LeftToRight : Qt.RightToLeft

                    Loader {
                        id: quick
                        active: facts.quickIcons.length > 0
                        visible: active
                        anchors.verticalCenter: host.verticalCenter
                        sourceComponent: BubbleQuickIcons {
                            names: facts.quickIcons
                            messageId: bubble.messageId
                            onPicked: name => {
                                if (name === "reply" && bubble.controller)
                                    bubble.controller.armReply(bubble.messageId)
                                else
                                    facts.runQuickIcon(bubble, name)
                            }
                        }
                    }

                    // The bubble with room for the chevron on its inner side.
                    Item {
                        id: host
                        readonly property real room: !facts.chevronShown ? 0 : facts.mine ? 10 : 8
                        width: frame.width + room
                        height: frame.height

                        BubbleFrame {
                            id: frame
                            objectName: "bubble-frame-" + bubble.messageId
                            readonly property real innerMax: bubble.maxBubbleWidth - bubble.padding[0]
                                - bubble.padding[2]
                            x: facts.mine ? host.room : 0
                            width: Math.min(bubble.maxBubbleWidth,
                                body.implicitWidth + bubble.padding[0] + bubble.padding[2])
                            height: body.y + body.height + bubble.padding[3]
                            mine: facts.mine
                            fill: facts.bare ? "transparent" : facts.mine ? Theme.tokens.outA : Theme.tokens.inBubble
                            borderColor: bubble.highlighted ? Theme.tokens.warn
                                : bubble.searchHit ? Qt.rgba(Theme.tokens.warn.r, Theme.tokens.warn.g,
                                    Theme.tokens.warn.b, 0.7)
                                : facts.bare ? "transparent" : bubble.side.border
                            borderWidth: bubble.highlighted ? (bubble.searchHit ? 2.5 : 2)
                                : bubble.searchHit ? 1.5
                                : !facts.bare && bubble.side.border.a > 0 ? 1.5 : 0
                            shadowed: !facts.bare && bubble.side.shadow
                            shadowColor: Theme.tokens.shadow

                            BubbleBody {
                                id: body
                                x: bubble.padding[0]
                                y: bubble.padding[1] + (facts.headerSpacer ? 7 : 0)
                                contactId: facts.contactId
                                messageId: bubble.messageId
                                memberIds: bubble.memberIds
                                albumSize: bubble.albumSize
                                mine: facts.mine
                                maxWidth: frame.innerMax
                                controller: bubble.controller
                                quoteJumps: false
                                footer: facts.footerShown ? footerRow : null
                            }
                        }

                        Loader {
                            active: facts.chevronShown && bubble.controller !== null
                                && !bubble.controller.selecting
                            x: facts.mine ? 0 : host.width - width
                            y: 3
                            sourceComponent: BubbleChevron {
                                messageId: bubble.messageId
                                onActivated: bubble.controller.openMessageMenu(bubble, bubble.messageId)
                            }
                        }
                    }
                }

                Loader {
                    id: chip
                    active: bubble.chipShown
                    x: facts.mine ? line.x + line.width - width - 8 : line.x + 8
                    y: line.y + host.height - height * 0.2
                    sourceComponent: ReactionChip {
                        objectName: "reaction-chip-" + bubble.messageId
                        label: facts.reactionLabel
                        mine: facts.mine
                    }
                }
            }

            NumberAnimation {
                id: springBack
                target: slide
                property: "x"
                to: 0
                duration: 180
                easing.type: Easing.OutCubic
            }
        }
    }

    // The footer the body places: inline at the end of its text, or on a
    // row of its own.
    Component {
        id: footerRow
        BubbleFooter {
            text: facts.footerText
            color: bubble.side.time
            statusShown: facts.statusShown
            status: facts.status
            expired: facts.expired
        }
    }
}
