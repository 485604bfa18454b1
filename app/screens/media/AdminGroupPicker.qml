import QtQuick
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The groups the user administers, to pick the one whose photo a photo
// becomes. It closes with the chosen group's chat id; dismissed, nothing
// changes.
SheetScroll {
    id: sheet

    objectName: "admin-group-picker"

    AdminGroupRows {
        id: groups
    }

    Column {
        width: sheet.width
        bottomPadding: 12

        L.Text {
            x: 20
            width: sheet.width - 40
            bottomPadding: 8
            english: "Groups where you are an admin"
            color: KitTokens.tokens.muted
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
        Repeater {
            model: groups.rows
            Item {
                id: row
                required property var modelData
                objectName: "admin-group-" + modelData.id
                width: sheet.width
                height: 56

                InitialsAvatar {
                    id: avatar
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    size: 40
                    name: row.modelData.name
                    avatarPath: row.modelData.avatarPath
                    group: true
                }
                Text {
                    anchors { left: avatar.right; leftMargin: 12; right: parent.right; rightMargin: 20 }
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.label
                    color: KitTokens.tokens.ink
                    font.pixelSize: 15
                    font.bold: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                TapHandler {
                    onTapped: {
                        const route = KitScopes.routeOf(sheet)
                        if (route)
                            route.finish(row.modelData.id)
                    }
                }
            }
        }
    }
}
