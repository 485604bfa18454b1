import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// A switch row: optional icon badge, title and subtitle that wrap in full
// (the title may instead keep to one line, cut with an ellipsis), and the
// on/off badge. Taps ask for the opposite value while enabled.
Item {
    id: tile

    property bool value: false
    property bool enabled: true
    property string title
    property string subtitle
    property string icon
    property real sidePadding: 16
    property bool titleOneLine: false
    // At most this many subtitle lines, cut with an ellipsis; 0 keeps all.
    property int subtitleLines: 0

    signal changed(bool value)

    implicitHeight: Math.max(texts.implicitHeight, badge.implicitHeight) + 20

    IconOrb {
        id: orb
        visible: tile.icon !== ""
        x: tile.sidePadding
        anchors.verticalCenter: parent.verticalCenter
        icon: tile.icon
    }

    Column {
        id: texts
        x: tile.sidePadding + (orb.visible ? orb.width + 16 : 0)
        y: 10
        width: badge.x - 12 - x
        spacing: 3

        L.Text {
            english: tile.title
            width: parent.width
            wrapMode: tile.titleOneLine ? Text.NoWrap : Text.Wrap
            elide: tile.titleOneLine ? Text.ElideRight : Text.ElideNone
            font.weight: Font.DemiBold
            color: KitInk.settingsTitle(KitTokens.tokens.ink, KitInk.revision)
        }

        L.Text {
            visible: tile.subtitle !== ""
            english: tile.subtitle
            width: parent.width
            wrapMode: Text.Wrap
            maximumLineCount: tile.subtitleLines > 0 ? tile.subtitleLines : 10000
            elide: tile.subtitleLines > 0 ? Text.ElideRight : Text.ElideNone
            color: KitInk.settingsText(KitTokens.tokens.muted, KitInk.revision)
        }
    }

    OnOffBadge {
        id: badge
        objectName: "switch-tile-badge"
        x: tile.width - tile.sidePadding - width
        anchors.verticalCenter: parent.verticalCenter
        on: tile.value
        enabled: tile.enabled
    }

    TapHandler {
        enabled: tile.enabled
        onTapped: tile.changed(!tile.value)
    }
}
