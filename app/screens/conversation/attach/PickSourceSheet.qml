import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// Where to pick from: the computer's folders or what is already in the
// user's chats. Closes with "device" or "data"; dismissed, with nothing.
DesktopRoute {
    id: route

    // What is picked ("Photos and videos", "Files") and the sheet's title.
    property string what
    property string title
    // The Data choice's tabs, already joined ("Media, Voice and Docs").
    property string tabs: "Media, Voice and Docs"

    ChromeSurface {
        objectName: "pick-source-sheet"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: 380
        height: column.implicitHeight

        Column {
            id: column
            width: parent.width
            topPadding: 16
            bottomPadding: 16

            L.Text {
                x: 18
                width: parent.width - 36
                english: route.title
                color: KitTokens.tokens.ink
                font.pixelSize: 16
                font.weight: Font.ExtraBold
                bottomPadding: 8
            }
            Repeater {
                model: [
                    { key: "device", icon: "archive", title: "Folders", subtitle: route.what + " on this computer" },
                    { key: "data", icon: "forum", title: "Velkani · Data", subtitle: route.tabs + " already in your chats here" }
                ]
                Item {
                    id: choice
                    required property var modelData
                    objectName: "pick-from-" + modelData.key
                    width: column.width
                    implicitHeight: 64

                    IconOrb {
                        x: 18
                        anchors.verticalCenter: parent.verticalCenter
                        icon: choice.modelData.icon
                        accent: KitTokens.tokens.brand
                        diameter: 42
                    }
                    Column {
                        x: 72
                        width: parent.width - x - 18
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        L.Text {
                            english: choice.modelData.title
                            color: KitTokens.tokens.ink
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                        }
                        L.Text {
                            width: parent.width
                            english: choice.modelData.subtitle
                            color: KitTokens.tokens.muted
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                        }
                    }
                    TapHandler { onTapped: route.finish(choice.modelData.key) }
                }
            }
        }
    }
}
