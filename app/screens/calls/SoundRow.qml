import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L

// One offer of the sound picker: a radio mark, the title, the subtitle
// when given, and a Play or Stop button when it can be previewed.
Item {
    id: soundRow

    property string title
    property bool titleUntranslated: false
    property string subtitle
    property bool selected: false
    property bool playing: false
    property bool previewable: false
    property bool radio: true

    signal tapped()
    signal preview()

    width: parent ? parent.width : 320
    height: visible ? (subtitle !== "" ? 56 : 44) : 0

    TapHandler { onTapped: soundRow.tapped() }

    Rectangle {
        id: mark
        visible: soundRow.radio
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        radius: 10
        color: "transparent"
        border.width: 2
        border.color: soundRow.selected ? KitTokens.tokens.brand : KitTokens.tokens.muted
        Rectangle {
            visible: soundRow.selected
            anchors.centerIn: parent
            width: 10
            height: 10
            radius: 5
            color: KitTokens.tokens.brand
        }
    }
    Column {
        x: soundRow.radio ? 32 : 0
        anchors.verticalCenter: parent.verticalCenter
        width: soundRow.width - x - (play.visible ? play.width + 8 : 0)
        L.Text {
            objectName: soundRow.objectName + "-title"
            width: parent.width
            english: soundRow.title
            untranslated: soundRow.titleUntranslated
            elide: Text.ElideRight
            font.pixelSize: 15
            color: Theme.tokens.ink
        }
        L.Text {
            visible: soundRow.subtitle !== ""
            width: parent.width
            english: soundRow.subtitle
            elide: Text.ElideRight
            font.pixelSize: 12
            color: Theme.tokens.muted
        }
    }
    Item {
        id: play
        objectName: soundRow.objectName + "-play"
        visible: soundRow.previewable
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        width: 40
        height: 40
        KitIcon {
            anchors.centerIn: parent
            name: soundRow.playing ? "close" : "arrow_forward"
            size: 20
            color: KitTokens.tokens.brand
        }
        HoverHandler { id: playHover }
        ToolTip.visible: playHover.hovered
        ToolTip.text: soundRow.playing ? "Stop" : "Play"
        TapHandler { onTapped: soundRow.preview() }
    }
}
