import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L

// The status line the partner shares (an Aham): shown when the screen is
// built for the contact, then hidden for good after 4 s.
Item {
    id: pill

    property string contactId
    property string status
    property bool shown: true

    readonly property color tint: Theme.dark ? KitTokens.tokens.brand : KitTokens.tokens.accent

    objectName: "aham_" + contactId
    width: parent ? parent.width : 360
    clip: true
    implicitHeight: shown ? 34 : 0
    height: implicitHeight
    opacity: shown ? 1 : 0

    Behavior on implicitHeight { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
    Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }

    ClockTimer {
        id: hideTimer
        interval: 4000
        onTriggered: pill.shown = false
    }
    Component.onCompleted: hideTimer.start()
    Component.onDestruction: hideTimer.stop()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(pill.tint.r, pill.tint.g, pill.tint.b, 0.10)
    }

    Row {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, pill.width - 24)
        spacing: 6
        ChatIcon {
            id: glyph
            anchors.verticalCenter: parent.verticalCenter
            name: "chat_bubble"
            size: 14
            color: pill.tint
        }
        L.Text {
            objectName: "aham-text"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, pill.width - 24 - glyph.width - 6)
            english: "Aham · " + pill.status
            untranslated: true
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            color: KitTokens.tokens.ink
        }
    }
}
