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

    // An open padlock: the shackle lifted to one side of the body.
    component OpenLockIcon: Item {
        id: icon
        property color ink

        width: 19
        height: 19

        Rectangle {
            x: 8
            y: 0
            width: 9
            height: 12
            radius: 4.5
            color: "transparent"
            border.color: icon.ink
            border.width: 2
        }

        Rectangle {
            x: 1
            y: 8
            width: 12
            height: 10
            radius: 2
            color: icon.ink
        }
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

        Rectangle {
            objectName: "locked-phone-unlock"
            anchors.horizontalCenter: parent.horizontalCenter
            implicitWidth: unlockRow.implicitWidth + 40
            implicitHeight: 48
            radius: 24
            color: KitTokens.tokens.brand

            Row {
                id: unlockRow
                anchors.centerIn: parent
                spacing: 8

                OpenLockIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    ink: KitTokens.tokens.onBrand
                }

                L.Text {
                    anchors.verticalCenter: parent.verticalCenter
                    english: "Unlock"
                    color: KitTokens.tokens.onBrand
                    font.pixelSize: 15
                    font.weight: Font.ExtraBold
                }
            }

            MouseArea {
                anchors.fill: parent
                onClicked: cover.unlock()
            }
        }
    }
}
