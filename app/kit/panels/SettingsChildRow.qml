import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// A choice row of a settings panel: its text lines up under the panel
// title, with an optional icon and a trailing mark.
Item {
    id: row

    property real verticalPadding: 10
    property string label
    property string subtitle
    property string icon
    property Component trailing

    signal tapped()

    width: parent ? parent.width : 0
    // As tall as its taller side: the texts, or the trailing mark.
    implicitHeight: Math.max(texts.implicitHeight, tail.item ? tail.item.height : 0, 30) + 2 * verticalPadding

    KitIcon {
        id: glyph
        visible: row.icon !== ""
        x: 58 + 1.5
        anchors.verticalCenter: parent.verticalCenter
        name: row.icon
        size: 21
        color: whiteTone ? "white" : KitTokens.tokens.green
        readonly property bool whiteTone: Theme.dark && KitScopes.insideSettingsTone(row)
    }

    Column {
        id: texts
        x: 58 + (glyph.visible ? 36 : 0)
        width: row.width - x - 42
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        L.Text {
            english: row.label
            width: parent.width
            wrapMode: Text.Wrap
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: KitTokens.tokens.ink
        }

        L.Text {
            visible: row.subtitle !== ""
            english: row.subtitle
            width: parent.width
            wrapMode: Text.Wrap
            lineHeight: 1.35
            font.pixelSize: 13
            color: KitTokens.tokens.muted
        }
    }

    Loader {
        id: tail
        width: 30
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        sourceComponent: row.trailing
        onLoaded: item.anchors.horizontalCenter = horizontalCenter
    }

    TapHandler { onTapped: row.tapped() }
}
