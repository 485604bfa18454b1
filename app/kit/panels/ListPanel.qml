import QtQuick
import Velkani.Theme
import Velkani.Kit

// A settings panel: its rounded fill reaches 16 px past the panel's sides to
// the page edges while the rows keep the page's padding.
Item {
    id: panel

    default property alias content: column.data
    property bool outline: true
    property color fill: "transparent"

    implicitHeight: column.implicitHeight + 8

    Rectangle {
        objectName: "list-panel-fill"
        x: -16
        width: panel.width + 32
        height: panel.height
        radius: 12
        color: panel.fill.a > 0 ? panel.fill
            : Qt.rgba(KitTokens.tokens.surface.r, KitTokens.tokens.surface.g, KitTokens.tokens.surface.b, Theme.dark ? 0.86 : 0.94)
    }

    Column {
        id: column
        y: 4
        width: panel.width
    }
}
