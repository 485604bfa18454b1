import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// "Share location": one pin or a live share; a row closes the sheet with
// its value (0 for one pin, else the minutes), dismissing with nothing.
DesktopRoute {
    id: route

    // [{title, subtitle, icon, minutes}] in order.
    property var choices: []

    ChromeSurface {
        objectName: "location-share-sheet"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: 380
        height: column.implicitHeight

        Column {
            id: column
            width: parent.width
            topPadding: 16
            bottomPadding: 12

            L.Text {
                x: 20
                width: parent.width - 40
                english: "Share location"
                color: KitTokens.tokens.ink
                font.pixelSize: 16
                font.weight: Font.ExtraBold
                bottomPadding: 8
            }
            Repeater {
                model: route.choices
                Item {
                    id: choice
                    required property var modelData
                    objectName: "location-share-" + modelData.minutes
                    width: column.width
                    implicitHeight: 56

                    CardIcon {
                        id: glyph
                        x: 20
                        anchors.verticalCenter: parent.verticalCenter
                        size: 24
                        name: choice.modelData.icon
                        color: KitTokens.tokens.brand
                    }
                    Column {
                        anchors { left: glyph.right; leftMargin: 16; right: parent.right; rightMargin: 20
                            verticalCenter: parent.verticalCenter }
                        spacing: 2
                        L.Text {
                            english: choice.modelData.title
                            color: KitTokens.tokens.ink
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                        }
                        L.Text {
                            visible: choice.modelData.subtitle !== ""
                            english: choice.modelData.subtitle
                            color: KitTokens.tokens.muted
                            font.pixelSize: 13
                        }
                    }
                    TapHandler { onTapped: route.finish(choice.modelData.minutes) }
                }
            }
        }
    }
}
