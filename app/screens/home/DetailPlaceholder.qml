import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// The desktop pane while no conversation is open.
Item {
    id: placeholder

    objectName: "detail-placeholder"

    Column {
        anchors.centerIn: parent

        VelkaniLogo {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 84
        }
        Item { width: 1; height: 22 }
        GradientText {
            anchors.horizontalCenter: parent.horizontalCenter
            english: "Velkani"
            untranslated: true
            font.pixelSize: 26
            font.weight: Font.ExtraBold
        }
        Item { width: 1; height: 10 }
        L.Text {
            objectName: "detail-placeholder-text"
            anchors.horizontalCenter: parent.horizontalCenter
            english: "Select a chat to start messaging"
            font.pixelSize: 14
            color: Theme.tokens.ink2
        }
        Item { width: 1; height: 26 }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6

            KitIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "lock"
                size: 13
                color: Theme.tokens.muted
            }
            L.Text {
                anchors.verticalCenter: parent.verticalCenter
                english: "End-to-end encrypted · the relay never sees your messages"
                font.pixelSize: 12
                color: Theme.tokens.muted
            }
        }
    }
}
