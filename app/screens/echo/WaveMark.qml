import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// A poster's mark in one Echo: the glyph drawn from the tag, the tag's four
// letters unless `showText` is off, and the poster's standing badge. A
// valid pack `avatar` code shows the pack mark in place of the glyph.
Row {
    id: mark

    property string tag
    property real size: 26
    property bool showText: true
    property string badge
    property string avatar

    readonly property var parts: WaveMarks.parse(tag)

    spacing: 0

    EchoPnAvatar {
        id: packMark
        visible: valid
        anchors.verticalCenter: parent.verticalCenter
        width: implicitWidth
        height: implicitHeight
        code: mark.avatar
        size: mark.size
    }
    WaveGlyph {
        visible: !packMark.valid
        width: mark.size
        height: mark.size
        anchors.verticalCenter: parent.verticalCenter
        shape: mark.parts.shape
        colour: mark.parts.colour
    }
    Item { visible: mark.showText; width: 6; height: 1 }
    L.Text {
        visible: mark.showText
        anchors.verticalCenter: parent.verticalCenter
        english: mark.parts.text4
        untranslated: true
        color: Theme.tokens.ink
        font.pixelSize: Math.max(1, Math.round(0.46 * mark.size))
        font.weight: Font.ExtraBold
        font.letterSpacing: 1.2
    }
    Item { visible: mark.badge !== ""; width: 4; height: 1 }
    EchoBadge {
        anchors.verticalCenter: parent.verticalCenter
        badge: mark.badge
        size: 0.55 * mark.size
    }
}
