import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L

// A Media or Docs row: the thumbnail, the title ("Shared item" without a
// name) and the subtitle, with the share mark on Docs rows that may be saved.
SurfaceCard {
    id: row

    required property var item
    property bool shareMark: false

    signal tapped()

    objectName: "data-row-" + item.id
    implicitHeight: 68

    Row {
        anchors.fill: parent
        spacing: 12

        DataThumb {
            anchors.verticalCenter: parent.verticalCenter
            item: row.item
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 44 - 12 - (share.visible ? 30 : 0)
            spacing: 2
            L.Text {
                width: parent.width
                english: row.item.title
                untranslated: row.item.title !== "Shared item"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.tokens.ink
            }
            Text {
                width: parent.width
                text: row.item.subtitle
                font.pixelSize: Math.round(11.5)
                elide: Text.ElideRight
                color: Theme.tokens.muted
            }
        }
        DataIcon {
            id: share
            objectName: "data-share-mark"
            visible: row.shareMark
            anchors.verticalCenter: parent.verticalCenter
            name: "share"
            size: 18
            color: Theme.tokens.muted
        }
    }
    TapHandler { onTapped: row.tapped() }
}
