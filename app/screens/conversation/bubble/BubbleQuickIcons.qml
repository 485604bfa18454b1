import QtQuick
import Velkani.Kit

// The quick icons beside a bubble, in the settings' order.
Row {
    id: icons

    property var names: []
    property string messageId
    signal picked(string name)

    readonly property var glyphs: ({ "react": "emoji", "reply": "reply", "forward": "forward" })

    Repeater {
        model: icons.names

        Item {
            required property string modelData
            objectName: "bubble-quick-" + modelData + "-" + icons.messageId
            width: 28
            height: 26

            BubbleIcon {
                anchors.centerIn: parent
                name: icons.glyphs[parent.modelData]
                size: 20
                color: KitTokens.tokens.green
            }
            MouseArea {
                anchors.fill: parent
                onClicked: icons.picked(parent.modelData)
            }
        }
    }
}
