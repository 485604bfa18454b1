import QtQuick
import Velkani.Kit

// The busy overlay: a centred spinner over the dimmed window that a click
// outside does not close; the caller closes it when its work is done.
DesktopRoute {
    dismissible: false

    Item {
        objectName: "busy-overlay"
        anchors.centerIn: parent
        implicitWidth: 48
        implicitHeight: 48

        KitSpinner {
            anchors.centerIn: parent
            size: 36
            stroke: 3
            color: KitTokens.tokens.brand
        }
    }
}
