import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L

// A menu of the Data tab's bar: one 48 px entry per {name, label, icon,
// count, current, key}; the current one has its icon in the accent colour
// and its label in bold. Entries are keyed by their key, else
// `keyPrefix` and their name.
Menu {
    id: menu

    property var entries: []
    property string keyPrefix

    signal chosen(string name)

    Repeater {
        model: menu.entries

        MenuItem {
            id: entry

            required property var modelData

            objectName: entry.modelData.key || (menu.keyPrefix + entry.modelData.name)
            height: 48
            enabled: entry.modelData.enabled !== false
            contentItem: Row {
                spacing: 12
                leftPadding: 4
                rightPadding: 4

                DataIcon {
                    visible: (entry.modelData.icon || "") !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    name: entry.modelData.icon || ""
                    size: 18
                    color: entry.modelData.current ? KitTokens.tokens.brand : Theme.chrome.menuInk2
                }
                L.Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 170
                    english: entry.modelData.label
                    font.pixelSize: 14
                    font.weight: entry.modelData.current ? Font.Bold : Font.Medium
                    color: entry.modelData.current ? Theme.chrome.menuInk : Theme.chrome.menuInk2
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
