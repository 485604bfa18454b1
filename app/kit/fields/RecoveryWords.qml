import QtQuick
import QtQuick.Shapes
import Velkani.Kit
import Velkani.L10n as L

// The recovery phrase as a numbered grid of words, three columns from 440 px
// on and two below, filled row by row. Hidden, a veil with a card covers it
// and the whole view is one tap target that calls `revealAction`.
Item {
    id: view

    property var words: []
    property bool revealed: false
    // Called on a tap while hidden; none: the view does nothing.
    property var revealAction: null
    // The cover's card, already translated by the caller.
    property string title
    property string subtitle

    readonly property real gap: 10
    readonly property int columns: RecoveryWordsGrid.columnsFor(grid.width)
    readonly property int rows: RecoveryWordsGrid.rowsFor(words.length, columns)

    implicitWidth: 560
    implicitHeight: grid.height

    Item {
        id: grid
        objectName: "recovery-words"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(560, view.width)
        height: view.rows > 0 ? view.rows * 48 + (view.rows - 1) * view.gap : 0
        Accessible.ignored: !view.revealed

        readonly property real tileWidth: (width - (view.columns - 1) * view.gap) / view.columns

        Repeater {
            model: view.words

            delegate: Rectangle {
                required property int index
                required property string modelData

                objectName: "recovery-word-" + index
                x: (index % view.columns) * (grid.tileWidth + view.gap)
                y: Math.floor(index / view.columns) * (48 + view.gap)
                width: grid.tileWidth
                height: 48
                radius: 12
                color: KitTokens.tokens.surface
                border.width: 1
                border.color: KitTokens.tokens.border

                Text {
                    id: number
                    x: 8
                    width: 22
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignRight
                    text: parent.index + 1
                    color: KitTokens.tokens.muted
                    font.pixelSize: 13
                }

                // The user's own words: shown as they are, never translated.
                Text {
                    anchors { left: number.right; leftMargin: 10; right: parent.right; rightMargin: 10 }
                    anchors.verticalCenter: parent.verticalCenter
                    visible: view.revealed
                    text: parent.modelData
                    color: KitTokens.tokens.ink
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 9
                    maximumLineCount: 1
                }

                Rectangle {
                    anchors { left: number.right; leftMargin: 10 }
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !view.revealed
                    width: 44
                    height: 8
                    radius: 4
                    color: KitTokens.tokens.muted
                    opacity: 0.35
                }
            }
        }
    }

    // The cover while hidden: the veil, the card, and the one tap target.
    Item {
        objectName: "phrase-reveal"
        anchors.fill: parent
        visible: !view.revealed
        Accessible.role: view.revealAction ? Accessible.Button : Accessible.StaticText
        Accessible.name: view.title + ". " + view.subtitle
        Accessible.onPressAction: if (view.revealAction) view.revealAction()

        Rectangle {
            anchors.fill: parent
            color: KitTokens.tokens.page
            opacity: 0.55
        }

        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 320)
            height: card.implicitHeight + 32
            radius: 18
            color: KitTokens.tokens.surface
            border.width: 1
            border.color: KitTokens.tokens.border

            Column {
                id: card
                anchors.centerIn: parent
                width: parent.width - 32
                spacing: 6

                // An open eye.
                Shape {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 28
                    height: 28

                    ShapePath {
                        scale: Qt.size(28 / 24, 28 / 24)
                        strokeColor: KitTokens.tokens.ink2
                        strokeWidth: 2 * 24 / 28
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        joinStyle: ShapePath.RoundJoin
                        PathSvg {
                            path: "M2.5 12 C5 7 8.5 5 12 5 C15.5 5 19 7 21.5 12 C19 17 15.5 19 12 19 C8.5 19 5 17 2.5 12 Z M12 9 A3 3 0 1 1 11.99 9 Z"
                        }
                    }
                }

                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: view.title
                    color: KitTokens.tokens.ink
                    font.pixelSize: 16
                    font.weight: Font.Bold
                }

                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: view.subtitle
                    color: KitTokens.tokens.muted
                    font.pixelSize: 14
                }
            }
        }

        MouseArea {
            id: area
            anchors.fill: parent
            enabled: !!view.revealAction
            onClicked: view.revealAction()
        }
    }
}
