import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// The moderation actions on one post, as rows; closes with the tapped
// row's action, or nothing when dismissed.
DesktopRoute {
    id: route

    property var rows: []

    ChromeSurface {
        id: panel
        objectName: "mod-sheet"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: Math.min(460, parent.width - 24)
        height: list.implicitHeight + 16

        Column {
            id: list
            y: 8
            width: parent.width
            Repeater {
                model: route.rows
                delegate: Item {
                    id: row
                    required property var modelData
                    objectName: "mod-" + modelData.action
                    width: list.width
                    height: 58
                    Rectangle { anchors.fill: parent; color: Theme.tokens.ink; opacity: area.pressed ? 0.06 : 0 }
                    KitIcon {
                        x: 18
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.modelData.icon
                        size: 22
                        color: row.modelData.danger ? Theme.tokens.danger : Theme.tokens.ink2
                    }
                    Column {
                        x: 56
                        width: parent.width - 70
                        anchors.verticalCenter: parent.verticalCenter
                        L.Text {
                            english: row.modelData.label
                            color: row.modelData.danger ? Theme.tokens.danger : Theme.tokens.ink
                            font.pixelSize: 15
                        }
                        L.Text {
                            visible: row.modelData.subtitle !== ""
                            width: parent.width
                            english: row.modelData.subtitle
                            elide: Text.ElideRight
                            color: Theme.tokens.muted
                            font.pixelSize: 12
                        }
                    }
                    MouseArea { id: area; anchors.fill: parent; onClicked: route.finish(row.modelData.action) }
                }
            }
        }
    }
}
