import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// A poster's standing badge: its icon in the badge colour, or with
// `labelled` a pill with the label; nothing for no badge.
Item {
    id: badgeView

    property string badge
    property real size: 14
    property bool labelled: false

    readonly property var look: EchoBadges.look(badge)

    visible: badge !== ""
    implicitWidth: visible ? (labelled ? pill.width : icon.implicitWidth) : 0
    implicitHeight: visible ? (labelled ? pill.height : size) : 0

    Text {
        id: icon
        visible: !badgeView.labelled
        text: badgeView.look.icon
        font.family: TopicTable.iconFamily
        font.pixelSize: Math.max(1, Math.round(badgeView.size))
        color: badgeView.look.colour
        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered
        ToolTip.text: badgeView.look.tooltip
    }
    Rectangle {
        id: pill
        visible: badgeView.labelled
        width: pillRow.implicitWidth + 12
        height: pillRow.implicitHeight + 4
        radius: height / 2
        color: Qt.rgba(badgeView.look.colour.r, badgeView.look.colour.g, badgeView.look.colour.b, 0.14)
        border.color: Qt.rgba(badgeView.look.colour.r, badgeView.look.colour.g, badgeView.look.colour.b, 0.5)
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 4
            Text {
                text: badgeView.look.icon
                font.family: TopicTable.iconFamily
                font.pixelSize: Math.max(1, Math.round(badgeView.size))
                color: badgeView.look.colour
            }
            L.Text {
                english: badgeView.look.label
                untranslated: true
                color: badgeView.look.colour
                font.weight: Font.ExtraBold
                font.pixelSize: Math.max(1, Math.round(0.8 * badgeView.size))
            }
        }
    }
}
