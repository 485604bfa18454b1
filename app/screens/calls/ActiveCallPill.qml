import QtQuick
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The pill of a minimised call, across the top: the icon, the label and
// "Return" on the brand gradient. The whole pill takes taps.
Item {
    id: pill

    property string icon: "phone"
    property string label
    property bool glow: true

    signal tapped()

    implicitHeight: body.height + 6
    height: implicitHeight

    Rectangle {
        id: body
        objectName: "call.pill"
        anchors { top: parent.top; topMargin: 6; horizontalCenter: parent.horizontalCenter }
        width: Math.min(row.implicitWidth + 14 + 6, pill.width - 32)
        height: row.implicitHeight + 12
        radius: height / 2
        gradient: LivingGradient {}

        Row {
            id: row
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0
            CallIcon { name: pill.icon; size: 18; color: KitTokens.tokens.onBrand; anchors.verticalCenter: parent.verticalCenter }
            Item { width: 8; height: 1 }
            L.Text {
                objectName: "call.pill-label"
                english: pill.label
                untranslated: true
                width: Math.min(implicitWidth, pill.width - 32 - 20 - 18 - 8 - 10 - chip.width)
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                font.bold: true
                color: KitTokens.tokens.onBrand
                anchors.verticalCenter: parent.verticalCenter
            }
            Item { width: 10; height: 1 }
            Rectangle {
                id: chip
                objectName: "call.pill-return"
                width: chipText.implicitWidth + 24
                height: chipText.implicitHeight + 10
                radius: height / 2
                color: Qt.rgba(KitTokens.tokens.onBrand.r, KitTokens.tokens.onBrand.g, KitTokens.tokens.onBrand.b, 0.18)
                L.Text {
                    id: chipText
                    anchors.centerIn: parent
                    english: "Return"
                    font.pointSize: 12.5 * 0.75
                    font.weight: Font.ExtraBold
                    color: KitTokens.tokens.onBrand
                }
            }
        }
        // Takes the press for itself, so what lies under the pill (a page's
        // header) never gets the tap too.
        TapHandler {
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: pill.tapped()
        }
    }
}
