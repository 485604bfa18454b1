import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// Hides the app while the phone's device lock is on, and offers to unlock it.
Rectangle {
    id: cover

    property bool incomingCall: false

    signal unlock()

    objectName: "locked-phone-cover"
    color: KitTokens.tokens.page

    // Nothing beneath the cover takes input while it shows.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 12

        VelkaniLogo {
            objectName: "locked-phone-logo"
            anchors.horizontalCenter: parent.horizontalCenter
            size: 64
        }

        L.Text {
            objectName: "locked-phone-title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            english: cover.incomingCall ? "Incoming call" : "Your phone is locked"
            color: KitTokens.tokens.ink
            font.pixelSize: 22
            font.weight: Font.ExtraBold
        }

        L.Text {
            objectName: "locked-phone-line"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            english: cover.incomingCall ? "Connecting…" : "Unlock it to open Velkani."
            color: KitTokens.tokens.muted
            font.pixelSize: 15
        }

        Item {
            width: 1
            height: 8
        }

        VelkaniButton {
            objectName: "locked-phone-unlock"
            anchors.horizontalCenter: parent.horizontalCenter
            label: "Unlock"
            icon: "lock_open"
            onClicked: cover.unlock()
        }
    }
}
