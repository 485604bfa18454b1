import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// One term of the terms screen: its badge beside the title and the text.
Item {
    id: row

    property string icon
    property color accent: Theme.tokens.brand
    property string title
    property string text
    property bool divider: false

    implicitHeight: content.implicitHeight + 20

    Rectangle {
        visible: row.divider
        width: parent.width
        height: 1
        color: Theme.tokens.divider
    }

    Row {
        id: content
        y: 10
        width: parent.width
        spacing: 12

        IconOrb { icon: row.icon; accent: row.accent; diameter: 40 }
        Column {
            width: content.width - 52
            spacing: 3
            L.Text {
                width: parent.width
                english: row.title
                wrapMode: Text.Wrap
                font.pixelSize: 15
                font.bold: true
                color: Theme.tokens.ink
            }
            L.Text {
                width: parent.width
                english: row.text
                wrapMode: Text.Wrap
                lineHeight: 1.4
                font.pixelSize: 13
                color: Theme.tokens.ink2
            }
        }
    }
}
