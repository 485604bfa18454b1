import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// A settings row: icon badge (or a leading view), title, optional subtitle and,
// when it can be tapped or has a trailing view, the trailing view or an arrow.
Item {
    id: row

    property bool dot: false
    property string icon
    property string title
    property string subtitle
    property color accent: "transparent"
    property Component leading
    property Component trailing
    property bool tappable: false

    signal tapped()

    readonly property color accentColour: accent.a > 0 ? accent : KitTokens.tokens.brand
    readonly property bool hasTrailing: trailing !== null || tappable

    width: parent ? parent.width : 0
    implicitHeight: Math.max(lead.height, texts.implicitHeight) + 24

    Item {
        id: lead
        y: 12
        width: leadLoader.item ? leadLoader.item.width : 42
        height: leadLoader.item ? leadLoader.item.height : 42

        Loader {
            id: leadLoader
            sourceComponent: row.leading ? row.leading : orb
        }

        Rectangle {
            objectName: "panel-row-dot"
            visible: row.dot
            width: 9
            height: 9
            radius: 4.5
            x: lead.width + 1 - width
            y: -1
            color: "#E9A23B"
        }
    }

    Component {
        id: orb
        IconOrb { icon: row.icon; accent: row.accentColour }
    }

    Column {
        id: texts
        x: lead.width + 16
        y: 12
        width: row.width - x - (row.hasTrailing ? tail.width + 10 : 0)
        spacing: 4

        L.Text {
            objectName: "panel-row-title"
            english: row.title
            width: parent.width
            wrapMode: Text.Wrap
            maximumLineCount: 2
            font.pixelSize: 16
            font.weight: Font.Bold
            color: KitInk.settingsTitle(KitTokens.tokens.ink, KitInk.revision)
        }

        L.Text {
            objectName: "panel-row-subtitle"
            visible: row.subtitle !== ""
            english: row.subtitle
            width: parent.width
            wrapMode: Text.Wrap
            lineHeight: 1.35
            font.pixelSize: 13
            color: KitInk.settingsText(KitTokens.tokens.muted, KitInk.revision)
        }
    }

    Loader {
        id: tail
        active: row.hasTrailing
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        sourceComponent: row.trailing ? row.trailing : arrow
    }

    Component {
        id: arrow
        KitIcon {
            objectName: "panel-row-arrow"
            name: "chevron_right"
            size: 22
            color: KitInk.settingsArrow(KitTokens.tokens.muted, KitInk.revision)
        }
    }

    TapHandler {
        enabled: row.tappable
        onTapped: row.tapped()
    }
}
