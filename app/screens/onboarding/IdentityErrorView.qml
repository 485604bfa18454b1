import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// What the terms screen shows when the identity could not be created: the
// failure's sentence, selectable to copy, and "Try again".
Item {
    id: view

    property string errorText

    signal retry()

    objectName: "identity-error"

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width, 480)
        spacing: 14

        IconOrb {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: "error"
            diameter: 68
            accent: Theme.tokens.danger
        }
        L.Text {
            width: parent.width
            english: "Could not create your identity"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 19
            font.bold: true
            color: Theme.tokens.ink
        }
        TextEdit {
            objectName: "identity-error.text"
            width: parent.width
            text: view.errorText
            readOnly: true
            selectByMouse: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: Math.round(13.5)
            color: Theme.tokens.muted
        }
        VelkaniButton {
            objectName: "identity-error.retry"
            anchors.horizontalCenter: parent.horizontalCenter
            label: "Try again"
            onClicked: view.retry()
        }
    }
}
