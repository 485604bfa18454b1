import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// A status chip under the call's status line: waiting for the peer's
// recording, a recording note, recording, recording blocked or screen
// sharing, with its "Stop" or "Expand" link when it has one.
Rectangle {
    id: chip

    property string kind
    property string text
    // "", "stopRecording", "stopShare" or "expand".
    property string link

    signal linkTapped(string link)

    readonly property color tint: kind === "recording" ? KitTokens.tokens.danger
        : kind === "sharing" ? KitTokens.tokens.brand : KitTokens.tokens.ink2

    objectName: "call.chip." + kind
    width: Math.min(content.implicitWidth + 24, (parent ? parent.width : 400) - 48)
    height: content.implicitHeight + 12
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.14)
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.4)

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6

        KitSpinner { visible: chip.kind === "waiting"; size: 12; stroke: 1.6; color: chip.tint; anchors.verticalCenter: parent.verticalCenter }
        CallIcon {
            visible: chip.kind !== "waiting"
            anchors.verticalCenter: parent.verticalCenter
            size: chip.kind === "recording" ? 12 : 14
            color: chip.tint
            name: chip.kind === "recording" ? "record" : chip.kind === "blocked" ? "voice_off"
                : chip.kind === "sharing" ? "screen_share" : "info"
            SequentialAnimation on opacity {
                running: chip.kind === "recording"
                loops: Animation.Infinite
                NumberAnimation { from: 1; to: 0.35; duration: 900 }
                NumberAnimation { from: 0.35; to: 1; duration: 900 }
            }
        }
        L.Text {
            objectName: "call.chip-text"
            english: chip.text
            untranslated: true
            width: Math.min(implicitWidth, chip.parent ? chip.parent.width - 140 : 300)
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pointSize: 12.5 * 0.75
            font.weight: Font.DemiBold
            color: chip.tint
        }
        L.Text {
            objectName: "call.chip-link"
            visible: chip.link !== ""
            english: chip.link === "expand" ? "Expand" : "Stop"
            font.pointSize: 12.5 * 0.75
            font.bold: true
            font.underline: true
            color: chip.tint
            TapHandler { onTapped: chip.linkTapped(chip.link) }
        }
    }
}
