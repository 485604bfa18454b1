import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// The card at the top of the recordings while one is being transcribed on
// this device: a spinner, the progress line and the latest recognised
// words (or the on-device note), and Cancel.
SurfaceCard {
    id: row

    readonly property alias controller: controller
    readonly property string note: "On this " + L.Lang.translate("device", L.Lang.revision)
        + " only — nothing is sent anywhere."

    objectName: "transcribing-row"
    padding: 0
    implicitHeight: Math.max(44, texts.implicitHeight) + 20

    TranscribingRowController { id: controller }

    Item {
        x: 14
        y: 10
        width: row.width - 28
        height: row.height - 20

        Item {
            id: spinnerBox
            width: 44
            height: 44
            anchors.verticalCenter: parent.verticalCenter
            KitSpinner { anchors.centerIn: parent; size: 20; stroke: 2; color: KitTokens.tokens.brand }
        }
        Column {
            id: texts
            anchors { left: spinnerBox.right; leftMargin: 12; right: cancel.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
            spacing: 2

            L.Text {
                objectName: "transcribing-status"
                width: parent.width
                english: controller.status !== "" ? controller.status : "Transcribing…"
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.tokens.ink
            }
            L.Text {
                objectName: "transcribing-words"
                width: parent.width
                english: controller.words !== "" ? controller.words : row.note
                // Recognised words are the user's own; only the note translates.
                untranslated: controller.words !== ""
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: Math.round(11.5)
                color: Theme.tokens.muted
            }
        }
        Item {
            id: cancel
            objectName: "transcribing-cancel"
            width: 36
            height: 36
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }

            KitIcon { anchors.centerIn: parent; name: "close"; size: 20; color: Theme.tokens.ink2 }
            HoverHandler { id: cancelHover }
            ToolTip.visible: cancelHover.hovered
            ToolTip.text: L.Lang.translate("Cancel", L.Lang.revision)
            TapHandler { onTapped: controller.cancel() }
        }
    }
}
