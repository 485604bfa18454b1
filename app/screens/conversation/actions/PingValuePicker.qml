import QtQuick
import Velkani.Kit

// The values of one box of the Ping editor, 48 px rows in a 320 px list that
// starts with the chosen value as its third row; the chosen one is bold with
// a check mark. A tap closes the sheet with the row's value.
ListView {
    id: list

    // [{value, label}] in order, and the value now chosen.
    property var choices: []
    property int current: -1

    objectName: "ping-picker"
    implicitHeight: 320
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: choices

    Component.onCompleted: {
        let index = -1
        for (let i = 0; i < choices.length; ++i)
            if (choices[i].value === current)
                index = i
        contentY = index > 2 ? Math.min((index - 2) * 48, Math.max(0, contentHeight - height)) : 0
    }

    delegate: Item {
        id: row
        required property var modelData
        readonly property bool chosen: modelData.value === list.current
        objectName: "ping-pick-" + modelData.value
        width: list.width
        height: 48
        Text {
            anchors { left: parent.left; leftMargin: 20; right: mark.left; verticalCenter: parent.verticalCenter }
            text: row.modelData.label
            color: row.chosen ? KitTokens.tokens.ink : KitTokens.tokens.ink2
            font.pixelSize: 15
            font.weight: row.chosen ? Font.Bold : Font.Normal
            elide: Text.ElideRight
        }
        KitIcon {
            id: mark
            anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
            visible: row.chosen
            name: "check"
            size: 20
            color: KitTokens.tokens.brand
        }
        TapHandler { onTapped: KitScopes.routeOf(list).finish(row.modelData.value) }
    }
}
