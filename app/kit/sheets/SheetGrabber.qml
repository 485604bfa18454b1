import QtQuick
import Velkani.Kit

// The drag handle bar at the top of a sheet.
Item {
    property real margin: 0
    property real topMargin: margin
    property real bottomMargin: margin

    implicitWidth: 42
    implicitHeight: 4 + topMargin + bottomMargin

    Rectangle {
        y: parent.topMargin
        width: 42
        height: 4
        radius: 4
        color: KitTokens.tokens.border
    }
}
