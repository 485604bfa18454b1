import QtQuick
import Velkani.Theme
import Velkani.L10n as L

// Stands in for a screen or layer that is not built yet: its route name on
// the theme's surface. "fill" covers the window, "top" is a band along the
// top, "free" is sized by the stack.
Rectangle {
    id: placeholder

    property string name
    property string placement: "fill"

    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: placement === "top" ? 64 : (parent ? parent.height : 0)
    color: Theme.tokens.surface
    border.color: Theme.tokens.border

    Column {
        anchors.centerIn: parent
        spacing: 8

        L.Text {
            anchors.horizontalCenter: parent.horizontalCenter
            english: "Velkani"
            color: Theme.tokens.brand
            font.pixelSize: placeholder.placement === "top" ? 18 : 40
            font.bold: true
            visible: placeholder.placement !== "top"
        }
        L.Text {
            anchors.horizontalCenter: parent.horizontalCenter
            english: placeholder.name
            untranslated: true
            color: Theme.tokens.ink2
            font.pixelSize: 18
        }
    }
}
