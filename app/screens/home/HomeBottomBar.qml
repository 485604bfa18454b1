import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens

// The narrow layout's bottom bar: five items sharing its width, on the
// surface colour (slightly see-through in a light theme) under a top border.
Rectangle {
    id: bar

    property int tab
    property HomeTabMarks marks

    signal selected(int index)

    objectName: "home-bottom-bar"
    implicitHeight: items.implicitHeight + 1
    color: Qt.rgba(Theme.tokens.surface.r, Theme.tokens.surface.g, Theme.tokens.surface.b, Theme.dark ? 1 : 0.96)
    Behavior on color { ColorAnimation { duration: 200 } }

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.tokens.border
    }

    Row {
        id: items
        y: 1
        width: parent.width

        HomeNavItem {
            index: 0
            width: bar.width / 5
            selected: bar.tab === 0
            onTapped: bar.selected(0)
        }
        HomeNavItem {
            index: 1
            width: bar.width / 5
            selected: bar.tab === 1
            dot: bar.marks !== null && bar.marks.callsDot
            onTapped: bar.selected(1)
        }
        HomeNavItem {
            index: 2
            width: bar.width / 5
            selected: bar.tab === 2
            pill: bar.marks !== null ? bar.marks.echoPill : ""
            onTapped: bar.selected(2)
        }
        HomeNavItem {
            index: 3
            width: bar.width / 5
            selected: bar.tab === 3
            onTapped: bar.selected(3)
        }
        HomeNavItem {
            index: 4
            width: bar.width / 5
            selected: bar.tab === 4
            dot: bar.marks !== null && bar.marks.settingsDot
            onTapped: bar.selected(4)
        }
    }
}
