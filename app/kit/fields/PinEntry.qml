import QtQuick
import QtQuick.Shapes
import Velkani.L10n as L
import Velkani.Kit

// The one PIN entry: a dot per wanted digit, a message line and a three by
// four keypad that also takes digits and Backspace from the keyboard. It
// calls `done` once the wanted number of digits is typed and leaves
// checking, errors and clearing to its caller (the reset rules).
Item {
    id: pad

    property int length: 6
    property string errorText
    property string hintText
    // An icon button for the bottom-left cell (the lock screen's biometric one).
    property Component extraKey
    // A change clears the typed digits.
    property int resetCounter: 0
    readonly property string typed: rules.typed
    readonly property bool hasError: errorText !== ""

    signal done(string digits)

    implicitWidth: 300
    implicitHeight: column.implicitHeight

    PinEntryController {
        id: rules
        length: pad.length
        enabled: pad.enabled
        errorText: pad.errorText
        resetCounter: pad.resetCounter
        keypad: keypad
        onDone: digits => pad.done(digits)
        onFocusWanted: if (!keys.activeFocus) keys.forceActiveFocus()
    }

    // Takes the keyboard's digits and Backspace; every other key travels on.
    Item {
        id: keys
        objectName: "pin-pad"
        focus: true
        Keys.onPressed: event => event.accepted = rules.key(event.key, event.text)
    }

    // The outlined backspace glyph on a 24 px grid.
    component BackspaceIcon: Shape {
        property color ink
        width: 22
        height: 22

        ShapePath {
            scale: Qt.size(22 / 24, 22 / 24)
            strokeColor: ink
            strokeWidth: 2 * 24 / 22
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: "M8.5 5 L20.5 5 L20.5 19 L8.5 19 L2.5 12 Z M11.5 9 L17 14.5 M17 9 L11.5 14.5" }
        }
    }

    component PinKey: Item {
        id: cell
        property string digit
        property bool backspace: false
        signal tapped()

        width: parent ? parent.width / 3 : 0
        height: 72

        Rectangle {
            objectName: cell.backspace ? "pin-key-backspace" : "pin-key-" + cell.digit
            anchors.fill: parent
            anchors.margins: 6
            radius: 18
            color: KitTokens.tokens.surface2
            border.width: 1
            border.color: KitTokens.tokens.border
            clip: true

            Accessible.role: Accessible.Button
            Accessible.name: cell.backspace ? L.Lang.translate("Backspace", L.Lang.revision) : cell.digit

            PressOverlay { radius: 18; ink: KitTokens.tokens.ink; pressed: area.pressed }

            Text {
                anchors.centerIn: parent
                visible: !cell.backspace
                text: cell.digit
                color: KitTokens.tokens.ink
                font.pixelSize: 24
                font.weight: Font.Bold
            }

            BackspaceIcon {
                anchors.centerIn: parent
                visible: cell.backspace
                ink: KitTokens.tokens.ink2
            }

            MouseArea {
                id: area
                anchors.fill: parent
                onClicked: cell.tapped()
            }
        }
    }

    Column {
        id: column
        width: pad.width

        Row {
            objectName: "pin-dots"
            anchors.horizontalCenter: parent.horizontalCenter

            Repeater {
                model: pad.length

                delegate: Item {
                    required property int index
                    readonly property real margin: pad.length <= 4 ? 9 : 7

                    width: 16 + 2 * margin
                    height: 16

                    Rectangle {
                        objectName: "pin-dot-" + parent.index
                        x: parent.margin
                        width: 16
                        height: 16
                        radius: 8
                        border.width: 1.5
                        border.color: pad.hasError ? KitTokens.tokens.danger : KitTokens.tokens.border
                        color: parent.index >= pad.typed.length ? "transparent"
                            : pad.hasError ? KitTokens.tokens.danger : KitTokens.tokens.brand

                        Behavior on color { ColorAnimation { duration: 120 } }
                        Behavior on border.color { ColorAnimation { duration: 120 } }
                    }
                }
            }
        }

        Item { width: 1; height: 14 }

        L.Text {
            objectName: "pin-message"
            width: parent.width
            height: Math.max(36, implicitHeight)
            leftPadding: 16
            rightPadding: 16
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            english: pad.hasError ? pad.errorText : pad.hintText
            color: pad.hasError ? KitTokens.tokens.danger : KitTokens.tokens.muted
            font.pixelSize: 13
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        Item { width: 1; height: 6 }

        Column {
            id: keypad
            objectName: "pin-keypad"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(300, parent.width)
            opacity: pad.enabled ? 1 : 0.45

            Repeater {
                model: [["1", "2", "3"], ["4", "5", "6"], ["7", "8", "9"]]

                delegate: Row {
                    required property var modelData
                    width: keypad.width

                    Repeater {
                        model: parent.modelData

                        delegate: PinKey {
                            required property string modelData
                            digit: modelData
                            onTapped: rules.tap(digit)
                        }
                    }
                }
            }

            Row {
                width: keypad.width

                Item {
                    width: keypad.width / 3
                    height: 72

                    Loader {
                        anchors.centerIn: parent
                        height: 60
                        sourceComponent: pad.extraKey
                    }
                }

                PinKey {
                    digit: "0"
                    onTapped: rules.tap(digit)
                }

                PinKey {
                    backspace: true
                    onTapped: rules.back()
                }
            }
        }
    }
}
