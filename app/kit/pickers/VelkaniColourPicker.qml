import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// The inline colour chooser: a swatch of the current colour beside a
// six-digit hex field, and bars for hue, strength and brightness. `colour`
// is read once, when the picker is made; every accepted change is reported
// opaque through `changed`.
Column {
    id: root

    property color colour: "white"

    signal changed(color colour)

    readonly property ColourPicker picker: ColourPicker {
        colour: root.colour
        hexFocused: hexField.activeFocus
        onPicked: chosen => root.changed(chosen)
        onHexTextChanged: hexField.text = hexText
    }

    objectName: "colour-picker"
    width: parent ? parent.width : 320

    component BarLabel: L.Text {
        width: root.width
        bottomPadding: 6
        color: KitTokens.tokens.ink2
        font.pixelSize: Math.round(12.5)
        font.weight: Font.Bold
    }

    Row {
        width: root.width
        spacing: 12

        Rectangle {
            objectName: "colour-picker-swatch"
            width: 44
            height: 44
            radius: 22
            color: root.picker.current
            border.width: 1
            border.color: KitTokens.tokens.border
        }
        Rectangle {
            width: root.width - 56
            height: 44
            radius: 10
            color: KitTokens.tokens.surface2
            border.width: 1
            border.color: Theme.chrome.inputEdge

            Row {
                anchors { left: parent.left; leftMargin: 12; right: parent.right; rightMargin: 12
                    verticalCenter: parent.verticalCenter }
                spacing: 4

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "#"
                    color: KitTokens.tokens.muted
                    font.pixelSize: 15
                    font.weight: Font.Bold
                }
                TextField {
                    id: hexField
                    objectName: "colour-picker-hex"
                    width: parent.width - 16
                    anchors.verticalCenter: parent.verticalCenter
                    padding: 0
                    background: null
                    color: KitTokens.tokens.ink
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    font.letterSpacing: 1.2
                    placeholderText: L.Lang.translate("RRGGBB", L.Lang.revision)
                    placeholderTextColor: KitTokens.tokens.muted
                    inputMethodHints: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    Component.onCompleted: text = root.picker.hexText
                    onTextEdited: {
                        const kept = root.picker.filterHex(text)
                        if (kept !== text) {
                            const at = Math.min(cursorPosition, kept.length)
                            text = kept
                            cursorPosition = at
                        }
                        root.picker.typed(text)
                    }
                    onAccepted: root.picker.typed(text)
                }
            }
        }
    }

    L.Text {
        objectName: "colour-picker-hex-bad"
        visible: root.picker.badHex
        x: 56
        width: root.width - 56
        topPadding: 6
        english: "Six letters or numbers, 0–9 and A–F, like 3A7BD5"
        wrapMode: Text.Wrap
        color: KitTokens.tokens.danger
        font.pixelSize: 12
    }

    Item { width: 1; height: 14 }
    BarLabel { english: "Colour" }
    SpectrumBar {
        objectName: "spectrum-hue"
        width: root.width
        colours: root.picker.hueStops
        position: root.picker.hue / 360
        onChanged: p => root.picker.setHueAt(p)
    }

    Item { width: 1; height: 12 }
    BarLabel { english: "Strength" }
    SpectrumBar {
        objectName: "spectrum-saturation"
        width: root.width
        colours: root.picker.saturationStops
        position: root.picker.saturation
        onChanged: p => root.picker.setSaturationAt(p)
    }

    Item { width: 1; height: 12 }
    BarLabel { english: "Brightness" }
    SpectrumBar {
        objectName: "spectrum-value"
        width: root.width
        colours: root.picker.valueStops
        position: root.picker.value
        onChanged: p => root.picker.setValueAt(p)
    }
}
