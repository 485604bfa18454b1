import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// Asked before a post's link leaves the app: closes with "copy", "stay" or
// "open"; dismissed, with nothing.
DesktopRoute {
    id: route

    property string link
    property string host

    ChromeSurface {
        objectName: "echo-link-dialog"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: Math.min(440, parent.width - 36)
        height: column.implicitHeight

        Column {
            id: column
            width: parent.width
            padding: 20
            spacing: 10

            Row {
                spacing: 10
                KitIcon { name: "open_in_new"; color: Theme.tokens.brand; size: 22; anchors.verticalCenter: parent.verticalCenter }
                L.Text {
                    objectName: "echo-link-title"
                    english: "Leaving Velkani"
                    color: Theme.tokens.ink
                    font.pixelSize: 18
                    font.weight: Font.ExtraBold
                }
            }
            L.Text {
                width: column.width - 40
                wrapMode: Text.Wrap
                english: "This link opens in your browser. Velkani has not checked where it goes beyond its block-list."
                color: Theme.tokens.ink2
                font.pixelSize: 14
            }
            L.Text {
                objectName: "echo-link-host"
                width: column.width - 40
                elide: Text.ElideRight
                english: route.host
                untranslated: true
                color: Theme.tokens.ink
                font.pixelSize: 15
                font.bold: true
            }
            TextEdit {
                objectName: "echo-link-address"
                width: column.width - 40
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                textFormat: TextEdit.PlainText
                text: route.link
                color: Theme.tokens.muted
                font.pixelSize: 12
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 20
                spacing: 8
                KitTextButton { objectName: "echo-link-copy"; label: "Copy"; onClicked: route.finish("copy") }
                KitTextButton { objectName: "echo-link-stay"; label: "Stay"; onClicked: route.finish("stay") }
                DialogPrimaryAction { objectName: "echo-link-open"; label: "Open"; onClicked: route.finish("open") }
            }
        }
    }
}
