import QtQuick
import QtQuick.Layouts
import Velkani.Kit
import Velkani.L10n as L

// The review of a picked video before it goes: its name, the view-once
// switch, Send and Cancel. Closes with {"path", "isVideo", "viewOnce"}, or
// nothing when cancelled.
DesktopRoute {
    id: route

    property string path
    property string name
    property bool viewOnce: false

    ChromeSurface {
        objectName: "video-review"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: 420
        height: column.implicitHeight + 32

        ColumnLayout {
            id: column
            x: 18
            y: 16
            width: parent.width - 36
            spacing: 12

            L.Text {
                english: "Review video"
                color: KitTokens.tokens.ink
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            L.Text {
                objectName: "video-review-name"
                english: route.name
                untranslated: true
                color: KitTokens.tokens.muted
                font.pixelSize: 13
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
            VelkaniSwitchTile {
                objectName: "video-review-view-once"
                title: "View once"
                value: route.viewOnce
                sidePadding: 0
                Layout.fillWidth: true
                onChanged: value => route.viewOnce = value
            }
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                VelkaniButton {
                    objectName: "video-review-cancel"
                    label: "Cancel"
                    kind: "secondary"
                    Layout.fillWidth: true
                    onClicked: route.finish(undefined)
                }
                VelkaniButton {
                    objectName: "video-review-send"
                    label: "Send"
                    icon: "arrow_forward"
                    Layout.fillWidth: true
                    onClicked: route.finish({ path: route.path, isVideo: true, viewOnce: route.viewOnce })
                }
            }
        }
    }
}
