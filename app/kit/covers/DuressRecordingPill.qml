import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// The card shown at the top of the window while a duress pattern is
// recorded: a red dot, how much was tapped so far, and "Done".
Rectangle {
    id: pill

    property int recordedTaps: 0
    property int spots: 0

    signal done()

    objectName: "duress-recording-pill"
    implicitWidth: content.implicitWidth + 28
    implicitHeight: content.implicitHeight + 16
    radius: 20
    color: KitTokens.tokens.surface
    border.color: KitTokens.tokens.border
    border.width: 1

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 10

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: 5
            color: KitTokens.tokens.danger
        }

        L.Text {
            objectName: "duress-recording-counter"
            anchors.verticalCenter: parent.verticalCenter
            english: DuressPillText.counter(pill.recordedTaps, pill.spots)
            color: KitTokens.tokens.ink
            font.pixelSize: 14
            font.weight: Font.Bold
        }

        Rectangle {
            objectName: "duress-recording-done"
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: doneLabel.implicitWidth + 28
            implicitHeight: 32
            radius: height / 2
            color: KitTokens.tokens.brand

            L.Text {
                id: doneLabel
                anchors.centerIn: parent
                english: "Done"
                color: KitTokens.tokens.onBrand
                font.pixelSize: 14
                font.weight: Font.ExtraBold
            }

            MouseArea {
                anchors.fill: parent
                onClicked: pill.done()
            }
        }
    }
}
