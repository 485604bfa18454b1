import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// "Audio output": one row per sound output in the engine's order, the one in
// use with its icon in the brand colour and a check mark; a tap picks it and
// closes the sheet. It opens on the call layer's own stack.
CallLayerSheet {
    id: sheet

    // Each {label, route, current}.
    property var routes: []

    signal chosen(int index)

    objectName: "call.audio-sheet"
    heading: "Audio output"

    Repeater {
        model: sheet.routes
        delegate: Item {
            required property var modelData
            required property int index
            objectName: "call.audio-route-" + index
            width: sheet.contentWidth
            height: 52

            CallIcon {
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                name: parent.modelData.route === "headset" ? "headset"
                    : parent.modelData.route === "speaker" ? "volume_up" : "volume_down"
                color: parent.modelData.current ? KitTokens.tokens.brand : KitTokens.tokens.ink2
            }
            L.Text {
                anchors { left: parent.left; leftMargin: 40; right: parent.right; rightMargin: 36; verticalCenter: parent.verticalCenter }
                english: parent.modelData.label
                untranslated: true
                elide: Text.ElideRight
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: KitTokens.tokens.ink
            }
            CallIcon {
                objectName: "call.audio-route-check"
                visible: !!parent.modelData.current
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                name: "check"
                color: KitTokens.tokens.brand
            }
            TapHandler {
                onTapped: {
                    sheet.chosen(index)
                    sheet.close()
                }
            }
        }
    }
}
