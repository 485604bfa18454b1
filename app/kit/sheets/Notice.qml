import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// One notice at the top of the window, made by NoticeSlot: it slides in
// (220 ms), stays for `duration` on the app clock, and slides out; a swipe
// up, a tap (only without an action) or the action button end it sooner.
// Once it has slid out it asks the slot to remove it.
Item {
    id: notice

    property string english
    property string kind: "info"
    property int duration: 4000
    property string actionLabel
    property var onAction
    property bool dismissing: false
    // The entry controller, 0 to 1 over 220 ms; the motion is its ease-out
    // cubic, and reversing plays the same curve backwards.
    property real progress: 0
    readonly property real eased: 1 - Math.pow(1 - progress, 3)
    readonly property bool hasAction: typeof onAction === "function"
    readonly property int inkRevision: KitInk.revision

    function dismiss() {
        if (dismissing)
            return
        dismissing = true
        timer.stop()
        enter.stop()
        if (progress <= 0) {
            NoticeSlot.done(notice)
            return
        }
        leave.duration = 220 * progress
        leave.start()
    }

    objectName: "notice"
    x: 12
    y: 8 - (1 - eased) * 1.2 * height
    width: parent ? parent.width - 24 : 0
    height: panel.implicitHeight
    opacity: eased

    NumberAnimation {
        id: enter
        target: notice
        property: "progress"
        to: 1
        duration: 220
    }
    NumberAnimation {
        id: leave
        target: notice
        property: "progress"
        to: 0
        onFinished: NoticeSlot.done(notice)
    }
    ClockTimer {
        id: timer
        interval: notice.duration
        onTriggered: notice.dismiss()
    }

    Component.onCompleted: {
        enter.start()
        timer.start()
    }

    // Taps and swipes on the body; the action button lies above it.
    MouseArea {
        id: gestures

        property real lastY: 0
        property real previousY: 0
        property double lastMove: 0
        property bool dragged: false

        anchors.fill: parent
        preventStealing: true
        onPressed: mouse => {
            lastY = previousY = mouse.y
            lastMove = Date.now()
            dragged = false
        }
        onPositionChanged: mouse => {
            if (Math.abs(mouse.y - lastY) > 0)
                dragged = true
            previousY = lastY
            lastY = mouse.y
            lastMove = Date.now()
        }
        onReleased: mouse => {
            if (!dragged)
                return
            // The velocity at the end of the drag: the last step, or none
            // when the pointer rested before the release.
            const moving = Date.now() - lastMove < 100
            if (moving && lastY - previousY < 0)
                notice.dismiss()
        }
        onClicked: if (!dragged && !notice.hasAction) notice.dismiss()
    }

    ChromePanel {
        id: panel
        objectName: "notice-panel"
        width: parent.width
        leftPadding: 14
        topPadding: 12
        rightPadding: 10
        bottomPadding: 12
        fill: KitInk.noticeFill(notice.kind, notice.inkRevision)

        Item {
            readonly property bool skinFill: KitInk.noticeFillSet(notice.kind, notice.inkRevision)
            readonly property color ink: KitInk.noticeInk(notice.kind, notice.inkRevision)

            width: panel.width - panel.leftPadding - panel.rightPadding
            height: Math.max(20, label.implicitHeight, action.visible ? action.implicitHeight : 0)

            GradientIcon {
                id: successIcon
                anchors.verticalCenter: parent.verticalCenter
                visible: notice.kind === "success" && !parent.skinFill
                name: "check_circle"
                size: 20
            }
            KitIcon {
                objectName: "notice-icon"
                anchors.verticalCenter: parent.verticalCenter
                visible: !successIcon.visible
                name: notice.kind === "success" ? "check_circle" : notice.kind === "error" ? "error" : "info"
                size: 20
                color: parent.skinFill ? parent.ink
                    : notice.kind === "error" ? KitTokens.tokens.danger : KitTokens.tokens.brand
            }
            L.Text {
                id: label
                objectName: "notice-text"
                anchors { left: parent.left; leftMargin: 30; right: action.visible ? action.left : parent.right;
                    rightMargin: action.visible ? 6 : 0; verticalCenter: parent.verticalCenter }
                english: notice.english
                wrapMode: Text.Wrap
                color: parent.ink
                font.pixelSize: Math.round(13.5)
                font.weight: Font.DemiBold
            }
            Item {
                id: action
                objectName: "notice-action"
                visible: notice.actionLabel !== ""
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                implicitWidth: actionText.implicitWidth + 16
                implicitHeight: 36
                width: implicitWidth
                height: implicitHeight

                L.Text {
                    id: actionText
                    anchors.centerIn: parent
                    english: notice.actionLabel
                    color: KitTokens.tokens.brand
                    font.pixelSize: 13
                    font.weight: Font.ExtraBold
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        notice.dismiss()
                        if (notice.hasAction)
                            notice.onAction()
                    }
                }
            }
        }
    }
}
