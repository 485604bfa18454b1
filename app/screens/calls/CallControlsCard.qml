import QtQuick
import Velkani.Kit
import Velkani.Screens

// The card of call controls: one row of every control when the width
// allows it, else the rows that hold a control (empty places kept); the
// handle collapses it to a single round button at the bottom-left. The
// owner keeps the collapsed flag and answers `collapseRequested`.
Item {
    id: card

    // Rows of places; a place is null or {key, icon, label, tone, big, acts}.
    property var rows: []
    property bool collapsed: false
    // The width to lay out in; below zero: the width the parent offers.
    property real cardWidth: -1

    signal collapseRequested(bool collapsed)
    signal controlTapped(string key)

    readonly property real available: cardWidth >= 0 ? cardWidth : (parent ? parent.width : 0)
    readonly property int controls: CallLayout.itemsIn(rows)
    readonly property bool oneRow: CallLayout.fitsOneRow(controls, available)
    readonly property var shownRows: {
        if (oneRow) {
            const all = []
            for (const row of rows)
                for (const place of row)
                    if (place)
                        all.push(place)
            return [all]
        }
        return rows.filter(row => row.some(place => !!place))
    }
    readonly property real diameter: CallLayout.diameter(Window.height, false)
    readonly property real rowHeight: diameter + 20

    width: available
    implicitHeight: collapsed ? 56 + 18
        : 22 + 14 + shownRows.length * rowHeight + 8 * Math.max(0, shownRows.length - 1) + 16

    Rectangle {
        objectName: "call.controls-expand"
        visible: card.collapsed
        width: 56
        height: 56
        radius: 28
        x: 18
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        gradient: LivingGradient {}
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.35)

        CallIcon { anchors.centerIn: parent; name: "grid"; size: 26; color: KitTokens.tokens.onBrand }
        TapHandler { onTapped: card.collapseRequested(false) }
    }

    Rectangle {
        id: frame
        objectName: "call.controls-card"
        visible: !card.collapsed
        y: 22
        x: card.oneRow ? (card.width - width) / 2 : 14
        width: card.oneRow ? CallLayout.oneRowWidth(card.controls) : Math.max(0, card.width - 28)
        height: card.implicitHeight - 22 - 2
        radius: 28
        color: Qt.rgba(KitTokens.tokens.surface.r, KitTokens.tokens.surface.g, KitTokens.tokens.surface.b, 0.82)
        border.width: 1
        border.color: KitTokens.tokens.border

        Column {
            x: 8
            y: 14
            width: frame.width - 16
            spacing: 8

            Repeater {
                model: card.shownRows

                delegate: Row {
                    id: controlRow
                    required property var modelData
                    required property int index
                    objectName: card.oneRow ? "call-controls-one-row" : "call.controls-row-" + index
                    width: parent.width
                    height: card.rowHeight

                    Repeater {
                        model: controlRow.modelData

                        delegate: Item {
                            required property var modelData
                            width: controlRow.width / controlRow.modelData.length
                            height: controlRow.height

                            CallControlButton {
                                visible: !!parent.modelData
                                objectName: parent.modelData ? parent.modelData.key : ""
                                anchors.horizontalCenter: parent.horizontalCenter
                                icon: parent.modelData ? parent.modelData.icon : ""
                                label: parent.modelData ? parent.modelData.label : ""
                                tone: parent.modelData ? parent.modelData.tone : "plain"
                                big: parent.modelData ? parent.modelData.big : false
                                acts: parent.modelData ? parent.modelData.acts : false
                                onTapped: card.controlTapped(objectName)
                            }
                        }
                    }
                }
            }
        }
    }

    // The handle straddles the card's upper edge, 24 px from its right side.
    Item {
        objectName: "call.controls-collapse"
        visible: !card.collapsed
        width: 44
        height: 44
        x: frame.x + frame.width - 24 - width
        y: frame.y - height / 2

        Rectangle {
            anchors.centerIn: parent
            width: 32
            height: 32
            radius: 16
            color: KitTokens.tokens.surface
            border.width: 1
            border.color: KitTokens.tokens.edge

            CallIcon { anchors.centerIn: parent; name: "chevron_down"; size: 20; color: KitTokens.tokens.ink2 }
        }
        TapHandler { onTapped: card.collapseRequested(true) }
    }
}
