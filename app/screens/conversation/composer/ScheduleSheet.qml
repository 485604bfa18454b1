import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// "Send later": the explanation and the delay chips; a chip closes the
// sheet with its delay in seconds, dismissing with nothing.
DesktopRoute {
    id: route

    // [{label, delaySec}] in order.
    property var choices: []

    ChromeSurface {
        objectName: "schedule-sheet"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: 400
        height: column.implicitHeight

        Column {
            id: column
            width: parent.width
            leftPadding: 20
            rightPadding: 20
            topPadding: 18
            bottomPadding: 16

            GradientText {
                english: "Send later"
                font.pixelSize: 17
                font.weight: Font.ExtraBold
            }
            Item { width: 1; height: 6 }
            L.Text {
                width: column.width - 40
                english: "Sends from THIS phone when the app is next running at or after the time. Until then it waits on this phone, never on the relay."
                wrapMode: Text.Wrap
                lineHeight: 1.4
                color: KitTokens.tokens.ink2
                font.pixelSize: 13
            }
            Item { width: 1; height: 12 }
            Flow {
                width: column.width - 40
                spacing: 8
                Repeater {
                    model: route.choices
                    Item {
                        id: chip
                        required property var modelData
                        required property int index
                        implicitWidth: capsule.implicitWidth
                        implicitHeight: capsule.implicitHeight + 4
                        VelkaniCapsule {
                            id: capsule
                            objectName: "schedule-in-" + chip.modelData.delaySec
                            label: chip.modelData.label
                            onTapped: route.finish(chip.modelData.delaySec)
                        }
                    }
                }
            }
        }
    }
}
