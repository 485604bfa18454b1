import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L

// A menu of the Data tab's bar: one 48 px entry per {name, label, icon,
// count, current, key, enabled, danger, divider}; the current one has its
// icon in the accent colour and its label in bold. Entries are keyed by their key, else
// `keyPrefix` and their name.
Menu {
    id: menu

    property var entries: []
    property string keyPrefix

    objectName: keyPrefix + "menu"

    // The entries' inks are the theme's menu inks: the fill must be its too.
    background: Rectangle {
        implicitWidth: 200
        color: Theme.chrome.menuFill
        border.color: Theme.tokens.border
        radius: 8
    }

    signal chosen(string name)

    Repeater {
        model: menu.entries

        MenuItem {
            id: entry

            required property var modelData

            // A danger entry is drawn in the danger colour while it may be chosen.
            readonly property bool danger: entry.modelData.danger === true && enabled
            // A rule above the entry sets it apart from those before.
            readonly property real ruleSpace: entry.modelData.divider === true ? 9 : 0

            objectName: entry.modelData.key || (menu.keyPrefix + entry.modelData.name)
            height: 48 + ruleSpace
            topPadding: ruleSpace
            enabled: entry.modelData.enabled !== false

            Rectangle {
                visible: entry.ruleSpace > 0
                y: 4
                width: parent.width
                height: 1
                color: Theme.tokens.border
            }
            contentItem: Row {
                spacing: 12
                leftPadding: 4
                rightPadding: 4
                // Entries that may not be chosen now are muted.
                opacity: entry.enabled ? 1 : 0.45

                DataIcon {
                    visible: (entry.modelData.icon || "") !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    name: entry.modelData.icon || ""
                    size: 18
                    color: entry.danger ? Theme.tokens.danger
                        : entry.modelData.current ? KitTokens.tokens.brand : Theme.chrome.menuInk2
                }
                L.Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 170
                    english: entry.modelData.label
                    font.pixelSize: 14
                    font.weight: entry.modelData.current ? Font.Bold : Font.Medium
                    color: entry.danger ? Theme.tokens.danger
                        : entry.modelData.current ? Theme.chrome.menuInk : Theme.chrome.menuInk2
                }
                L.Text {
                    objectName: entry.objectName + "-count"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: entry.modelData.count !== undefined
                    english: entry.modelData.count === undefined ? "" : String(entry.modelData.count)
                    font.pixelSize: Math.round(12.5)
                    font.weight: Font.Bold
                    color: Theme.chrome.menuInk2
                }
            }
            onTriggered: menu.chosen(entry.modelData.name)
        }
    }
}
