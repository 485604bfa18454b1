import QtQuick
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// A status chip of the group call: recording in the danger colour, paused
// and sharing in the brand colour, a notice muted; up to two centred lines
// and its "Stop" when it has one.
Rectangle {
    id: chip

    property string kind
    property string text
    // "", "withdrawConsent" or "stopShare".
    property string link
    property bool muted: false

    signal linkTapped(string link)

    readonly property color tint: muted ? KitTokens.tokens.ink2
        : kind === "recording" ? KitTokens.tokens.danger : KitTokens.tokens.brand
    readonly property real maxWidth: (parent ? parent.width : 400) - 32

    objectName: "gcall.chip." + kind
    width: Math.min(content.implicitWidth + 24, maxWidth)
    height: content.implicitHeight + 12
    radius: Math.min(height / 2, 16)
    color: muted ? KitTokens.tokens.surface : Qt.rgba(tint.r, tint.g, tint.b, 0.14)
    border.width: 1
    border.color: muted ? KitTokens.tokens.border : Qt.rgba(tint.r, tint.g, tint.b, 0.4)

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6

        CallIcon {
            anchors.verticalCenter: parent.verticalCenter
            size: 14
            color: chip.tint
            name: chip.kind === "recording" ? "record" : chip.kind === "paused" ? "pause"
                : chip.kind === "sharing" ? "screen_share" : "info"
        }
        L.Text {
            objectName: "gcall.chip-text"
            english: chip.text
            untranslated: true
            width: Math.min(implicitWidth, chip.maxWidth - 24 - 20 - (linkText.visible ? linkText.width + 6 : 0))
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
            horizontalAlignment: Text.AlignHCenter
            font.pointSize: 12.5 * 0.75
            font.weight: Font.DemiBold
            color: chip.tint
        }
        L.Text {
            id: linkText
            objectName: "gcall.chip-stop"
            visible: chip.link !== ""
            anchors.verticalCenter: parent.verticalCenter
            english: "Stop"
            font.pointSize: 12.5 * 0.75
            font.bold: true
            font.underline: true
            color: chip.tint
            TapHandler { onTapped: chip.linkTapped(chip.link) }
        }
    }
}
