import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// The reactions tray: the installed face-reaction packs' reactions (none
// ship with this build), the reaction packs, the classic stickers and
// setting up the user's own face. Closes with a reaction's reference,
// "::get-packs::" or "::classic-stickers::"; dismissed, with nothing.
// "Set up your face" runs the screen's `setUp` action and keeps the tray
// open.
DesktopRoute {
    id: route

    property QtObject setUp

    ChromeSurface {
        objectName: "reactions-tray"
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
                english: "Reactions and stickers"
                color: KitTokens.tokens.ink
                font.pixelSize: 16
                font.weight: Font.ExtraBold
                bottomPadding: 8
            }
            Repeater {
                model: [
                    { key: "::classic-stickers::", icon: "star", title: "Stickers" },
                    { key: "::get-packs::", icon: "add", title: "Get reaction packs" },
                    { key: "setup", icon: "person", title: "Set up your face" }
                ]
                Item {
                    id: choice
                    required property var modelData
                    objectName: "tray-" + (modelData.key === "setup" ? "setup" : modelData.key.replace(/:/g, ""))
                    width: column.width
                    implicitHeight: 56

                    IconOrb {
                        x: 18
                        anchors.verticalCenter: parent.verticalCenter
                        icon: choice.modelData.icon
                        accent: KitTokens.tokens.brand
                        diameter: 38
                    }
                    L.Text {
                        x: 68
                        anchors.verticalCenter: parent.verticalCenter
                        english: choice.modelData.title
                        color: KitTokens.tokens.ink
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    TapHandler {
                        onTapped: {
                            if (choice.modelData.key === "setup")
                                route.setUp.run()
                            else
                                route.finish(choice.modelData.key)
                        }
                    }
                }
            }
        }
    }
}
