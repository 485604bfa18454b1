import QtQuick
import Velkani.Theme
import Velkani.Kit

// The member picker's round tick: the living gradient with a check when
// picked, else an empty ring.
Item {
    id: tick

    property bool picked: false

    width: 24
    height: 24

    Rectangle {
        anchors.fill: parent
        visible: !tick.picked
        radius: 12
        color: "transparent"
        border.width: 1.6
        border.color: Theme.tokens.border
    }

    Rectangle {
        anchors.fill: parent
        visible: tick.picked
        radius: 12
        gradient: LivingGradient {}

        KitIcon {
            anchors.centerIn: parent
            name: "check"
            size: 16
            color: Theme.tokens.onBrand
        }
    }
}
