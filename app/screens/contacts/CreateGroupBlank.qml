import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// What the create group page shows in place of its list when there is none
// to show: an icon, a title and a line, centred in 32 px of padding.
Item {
    id: blank

    property string icon
    property real iconSize
    // The icon as an orb rather than a bare muted icon.
    property bool orb: false
    // English, translated here.
    property string title
    property real titleSize
    property real titleGap
    // Already translated.
    property string line
    property real lineSize
    property real lineGap

    anchors.fill: parent

    Column {
        anchors.centerIn: parent
        width: parent.width - 2 * 32

        IconOrb {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: blank.orb
            icon: blank.icon
            diameter: blank.iconSize
            accent: Theme.tokens.brand
        }
        KitIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !blank.orb
            name: blank.icon
            size: blank.iconSize
            color: Theme.tokens.muted
        }
        Item { width: 1; height: blank.titleGap }
        L.Text {
            objectName: blank.objectName + "-title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            english: blank.title
            font.pixelSize: blank.titleSize
            font.weight: Font.Bold
            color: Theme.tokens.ink
        }
        Item { width: 1; height: blank.lineGap }
        L.Text {
            objectName: blank.objectName + "-line"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            english: blank.line
            untranslated: true
            font.pixelSize: Math.round(blank.lineSize)
            lineHeight: 1.5
            color: Theme.tokens.muted
        }
    }
}
