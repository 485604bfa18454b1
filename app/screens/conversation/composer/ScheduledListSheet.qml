import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// "Scheduled": the chat's pending scheduled texts, each with its due time
// and a button that cancels it; the rows follow the state while it is open.
DesktopRoute {
    id: route

    property ScheduledList list

    ChromeSurface {
        objectName: "scheduled-list-sheet"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: 420
        height: Math.min(route.height - 32, column.implicitHeight)

        Column {
            id: column
            width: parent.width
            leftPadding: 20
            rightPadding: 20
            topPadding: 18
            bottomPadding: 12

            GradientText {
                english: "Scheduled"
                font.pixelSize: 17
                font.weight: Font.ExtraBold
            }
            Item { width: 1; height: 8 }
            L.Text {
                objectName: "scheduled-empty"
                visible: route.list && route.list.rows.length === 0
                english: "Nothing pending for this chat."
                color: KitTokens.tokens.muted
                font.pixelSize: 13
                bottomPadding: 10
            }
            Repeater {
                model: route.list ? route.list.rows : []
                Item {
                    id: entry
                    required property var modelData
                    objectName: "scheduled-" + modelData.id
                    width: column.width - 40
                    implicitHeight: 52

                    ComposerIcon {
                        id: clock
                        anchors.verticalCenter: parent.verticalCenter
                        name: "timer"
                        size: 22
                        color: KitTokens.tokens.green
                    }
                    Column {
                        anchors { left: clock.right; leftMargin: 12; right: cancel.left; rightMargin: 8
                            verticalCenter: parent.verticalCenter }
                        spacing: 2
                        L.Text {
                            objectName: "scheduled-text"
                            width: parent.width
                            english: entry.modelData.text
                            untranslated: true
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            color: KitTokens.tokens.ink
                            font.pixelSize: 14
                        }
                        L.Text {
                            objectName: "scheduled-when"
                            english: entry.modelData.when
                            color: KitTokens.tokens.muted
                            font.pixelSize: 12
                        }
                    }
                    SheetCloseButton {
                        id: cancel
                        objectName: "scheduled-cancel-" + entry.modelData.id
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        handler: () => route.list.cancel(entry.modelData.id)
                    }
                }
            }
        }
    }
}
