import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// A drop-down: the current value's label, and a menu of every item under the
// box. Without `enabled` it shows muted and opens nothing.
Rectangle {
    id: select

    property var value
    property var items: []
    // value -> label
    property var labelOf: v => String(v)
    property bool enabled: true

    signal changed(var value)

    implicitHeight: 44
    radius: 10
    color: KitTokens.tokens.surface2
    border.width: 1.25
    border.color: Theme.chrome.inputEdge

    Text {
        anchors { left: parent.left; leftMargin: 14; right: more.left; verticalCenter: parent.verticalCenter }
        text: select.labelOf(select.value)
        elide: Text.ElideRight
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: select.enabled ? KitTokens.tokens.ink : KitTokens.tokens.muted
    }

    Text {
        id: more
        anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
        text: "\u25BE"
        font.pixelSize: 18
        color: select.enabled ? KitTokens.tokens.ink2 : KitTokens.tokens.muted
    }

    TapHandler {
        enabled: select.enabled
        onTapped: menu.open()
    }

    Menu {
        id: menu
        objectName: "select-menu"
        y: select.height
        padding: 0

        Repeater {
            model: select.items

            delegate: MenuItem {
                required property var modelData
                required property int index
                objectName: "select-item-" + index
                height: 48
                text: select.labelOf(modelData)
                onTriggered: select.changed(modelData)
            }
        }
    }
}
