import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// A fixed row of equal-width round filter chips: a disc with the icon, an
// optional label, and the count. With a key prefix every chip (and the ring
// of the selected one) carries "<prefix>-<index>" ("-ring").
Row {
    id: filters

    // [{label, icon (a KitIcon name), count}]
    property var chips: []
    property int selectedIndex: 0
    property bool showLabels: true
    property string keyPrefix
    property bool ring: false

    signal selected(int index)

    spacing: 6

    Repeater {
        model: filters.chips

        delegate: Item {
            id: chip

            required property var modelData
            required property int index
            readonly property bool isSelected: index === filters.selectedIndex

            objectName: filters.keyPrefix !== "" ? filters.keyPrefix + "-" + index : ""
            width: (filters.width - filters.spacing * (filters.chips.length - 1)) / Math.max(1, filters.chips.length)
            height: column.implicitHeight + 12

            Column {
                id: column
                y: 6
                width: parent.width
                spacing: 4

                Rectangle {
                    objectName: filters.keyPrefix !== "" && chip.isSelected && filters.ring
                        ? filters.keyPrefix + "-" + chip.index + "-ring" : ""
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 44
                    height: 44
                    radius: 22
                    color: chip.isSelected ? KitTokens.tokens.brand
                        : Qt.rgba(KitTokens.tokens.surface.r, KitTokens.tokens.surface.g, KitTokens.tokens.surface.b, 0.9)
                    border.width: chip.isSelected ? 0 : 1
                    border.color: KitTokens.tokens.divider

                    Behavior on color { ColorAnimation { duration: 160 } }

                    Rectangle {
                        visible: chip.isSelected && filters.ring
                        anchors.fill: parent
                        anchors.margins: 2
                        radius: width / 2
                        color: KitTokens.tokens.surface
                    }

                    KitIcon {
                        anchors.centerIn: parent
                        name: chip.modelData.icon || ""
                        size: 22
                        color: chip.isSelected ? (filters.ring ? KitTokens.tokens.green : KitTokens.tokens.onBrand) : KitTokens.tokens.muted
                    }
                }

                L.Text {
                    visible: filters.showLabels
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, parent.width)
                    english: chip.modelData.label
                    elide: chip.isSelected ? Text.ElideNone : Text.ElideRight
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 12
                    font.weight: chip.isSelected ? Font.Bold : Font.DemiBold
                    color: chip.isSelected ? KitTokens.tokens.green : KitTokens.tokens.muted
                }

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: String(chip.modelData.count)
                    font.pixelSize: 11
                    font.weight: Font.Bold
                    color: chip.isSelected ? KitTokens.tokens.cyan : KitTokens.tokens.muted
                }
            }

            TapHandler { onTapped: filters.selected(chip.index) }
        }
    }
}
