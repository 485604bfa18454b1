import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// Lays out the actions of a dialog or sheet: one button at the end of the
// line at its natural width (or stretched with `expand`), several stacked
// full width in 48 px slots `gap` apart; an optional caption below.
Item {
    id: bar

    default property list<Item> buttons
    property real gap: 10
    property string caption
    property string captionKey
    property bool expand: false
    readonly property bool stacked: buttons.length > 1 || (buttons.length === 1 && expand)
    readonly property real slotsHeight: buttons.length === 0 ? 0
        : stacked ? buttons.length * 48 + (buttons.length - 1) * gap
        : buttons[0].implicitHeight

    function layout() {
        for (let i = 0; i < buttons.length; ++i) {
            const b = buttons[i]
            b.parent = slots
            if ("stacked" in b)
                b.stacked = stacked
            if (stacked) {
                b.x = 0
                b.y = Qt.binding(() => i * (48 + bar.gap))
                b.width = Qt.binding(() => slots.width)
                b.height = 48
            } else {
                b.x = Qt.binding(() => slots.width - b.implicitWidth)
                b.y = 0
                b.width = Qt.binding(() => b.implicitWidth)
                b.height = Qt.binding(() => b.implicitHeight)
            }
        }
    }

    implicitWidth: stacked ? 280 : (buttons.length ? buttons[0].implicitWidth : 0)
    implicitHeight: slotsHeight + (caption !== "" ? 10 + captionText.implicitHeight : 0)

    onButtonsChanged: layout()
    onStackedChanged: layout()
    Component.onCompleted: layout()

    Item {
        id: slots
        width: parent.width
        height: bar.slotsHeight
    }

    L.Text {
        id: captionText
        objectName: bar.captionKey
        visible: bar.caption !== ""
        anchors { top: slots.bottom; topMargin: 10; left: parent.left; right: parent.right }
        english: bar.caption
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        lineHeight: 1.4
        color: KitTokens.tokens.muted
        font.pixelSize: Math.round(12.5)
    }
}
