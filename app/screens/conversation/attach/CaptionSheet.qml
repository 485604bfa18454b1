import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Kit
import Velkani.L10n as L

// The caption of what is about to be sent: the preview (or an icon), the
// title and the line that says where the caption goes, a field of one to
// four lines, Send and Cancel. Closes with the text, or nothing when
// cancelled or dismissed.
DesktopRoute {
    id: route

    property int count: 1
    property bool isVideo: false
    property string previewUrl
    property string initial

    function send() { route.finish(field.text.trim()) }

    ChromeSurface {
        objectName: "caption-sheet"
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

            RowLayout {
                spacing: 12
                Layout.fillWidth: true
                Item {
                    implicitWidth: 56
                    implicitHeight: 56
                    Image {
                        id: preview
                        objectName: "caption-preview"
                        anchors.fill: parent
                        source: route.previewUrl
                        fillMode: Image.PreserveAspectCrop
                        visible: status === Image.Ready
                    }
                    IconOrb {
                        anchors.centerIn: parent
                        visible: preview.status !== Image.Ready
                        icon: route.previewUrl !== "" ? "badge" : (route.isVideo ? "videocam" : "copy")
                        diameter: 56
                    }
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    L.Text {
                        english: "Add a caption"
                        color: KitTokens.tokens.ink
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                    L.Text {
                        objectName: "caption-line"
                        english: route.count === 1 ? "Optional — it sends with the item."
                            : "Optional — the same caption goes on all " + route.count + " items."
                        color: KitTokens.tokens.muted
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
            TextArea {
                id: field
                objectName: "caption-field"
                text: route.initial
                focus: true
                wrapMode: TextEdit.Wrap
                placeholderText: L.Lang.translate("Caption", L.Lang.revision)
                color: KitTokens.tokens.ink
                font.pixelSize: 15
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(implicitHeight, 4 * font.pixelSize * 1.4 + topPadding + bottomPadding)
                Keys.onReturnPressed: event => {
                    if (event.modifiers & Qt.ShiftModifier)
                        event.accepted = false
                    else
                        route.send()
                }
                Component.onCompleted: forceActiveFocus()
            }
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                VelkaniButton {
                    objectName: "caption-cancel"
                    label: "Cancel"
                    kind: "secondary"
                    Layout.fillWidth: true
                    onClicked: route.finish(undefined)
                }
                VelkaniButton {
                    objectName: "caption-send"
                    label: "Send"
                    icon: "arrow_forward"
                    Layout.fillWidth: true
                    onClicked: route.send()
                }
            }
        }
    }
}
