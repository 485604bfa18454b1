import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// One home tab, as the rail and the bottom bar show it: the selection dot
// slot, the icon with its attention mark, and the label scaled to fit.
Item {
    id: item

    property int index
    property bool selected: false
    // The rail's look (smaller label and gap, rounded tap area) or the bar's.
    property bool rail: false
    property bool dot: false
    // The Echo count (bottom bar only); empty for none.
    property string pill

    signal tapped()

    readonly property var labelKeys: ["nav_chats", "nav_calls", "nav_echoes", "nav_data", "nav_settings"]

    implicitWidth: column.implicitWidth + (rail ? 16 : 0)
    implicitHeight: column.implicitHeight + (rail ? 18 : 16)

    Rectangle {
        anchors.fill: parent
        radius: item.rail ? 12 : 0
        color: Theme.tokens.ink
        opacity: tap.pressed ? 0.08 : (hover.hovered && item.rail ? 0.04 : 0)
    }

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - (item.rail ? 16 : 0)
        spacing: 0

        Item {
            width: parent.width
            height: 5
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 5
                height: 5
                radius: 2.5
                visible: item.selected
                gradient: LivingGradient {}
            }
        }

        Item { width: 1; height: item.rail ? 6 : 7 }

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24
            height: 24

            HomeTabIcon {
                objectName: item.rail ? "rail-tab-" + item.index : "nav-tab-" + item.index
                index: item.index
                filled: item.selected
                color: item.selected ? Theme.tokens.green : Theme.tokens.muted
            }

            Rectangle {
                objectName: "tab-dot-" + item.index
                visible: item.dot
                width: 9
                height: 9
                radius: 4.5
                color: "#E9A23B"
                x: parent.width + 3 - width
                y: -2
            }

            Rectangle {
                objectName: item.index === 2 ? "echo-pill" : ""
                visible: item.pill !== ""
                x: parent.width + 10 - width
                y: -6
                width: count.implicitWidth + 10
                height: count.implicitHeight + 2
                radius: 100
                gradient: LivingGradient {}

                Text {
                    id: count
                    anchors.centerIn: parent
                    text: item.pill
                    font.pixelSize: 10
                    font.weight: Font.ExtraBold
                    color: Theme.tokens.onBrand
                }
            }
        }

        Item { width: 1; height: 4 }

        FitLabel {
            objectName: "nav-label-" + item.index
            width: parent.width
            height: implicitHeight
            english: L.Lang.keyed(item.labelKeys[item.index], L.Lang.revision)
            color: item.selected ? Theme.tokens.brand : Theme.tokens.muted
            font.pixelSize: item.rail ? 10.5 : 11.5
            font.weight: item.selected ? Font.Bold : Font.DemiBold
        }
    }

    HoverHandler { id: hover }
    TapHandler {
        id: tap
        onTapped: item.tapped()
    }
}
