import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Kit

// The scanner's page on a computer that scans no codes: it says so and
// closes answering nothing.
DesktopRoute {
    id: route

    Rectangle {
        objectName: "scan-screen"
        anchors.fill: parent
        color: "black"

        // The close circle at the end of the bar.
        Rectangle {
            id: close
            objectName: "scan.close"
            anchors { right: parent.right; rightMargin: 8; top: parent.top; topMargin: 8 }
            width: 44
            height: 44
            radius: 22
            color: Qt.rgba(1, 1, 1, 0.16)
            border.width: 1.5
            border.color: Qt.rgba(1, 1, 1, 0.55)
            Accessible.role: Accessible.Button
            Accessible.name: L.Lang.translate("Close scanner", L.Lang.revision)

            KitIcon {
                anchors.centerIn: parent
                name: "close"
                size: 26
                color: "white"
            }
            TapHandler { onTapped: route.finish(undefined) }
            HoverHandler { id: closeHover }
            ToolTip.visible: closeHover.hovered
            ToolTip.text: L.Lang.translate("Close", L.Lang.revision)
        }

        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            spacing: 14

            KitIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "videocam"
                size: 46
                color: Qt.rgba(1, 1, 1, 0.54)
            }
            L.Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                english: "This computer does not scan codes"
                wrapMode: Text.Wrap
                font.pixelSize: 18
                font.bold: true
                color: "white"
            }
            L.Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                english: "Scan with your phone instead \u2014 or paste the invite link, Account ID or code where the app offers it."
                wrapMode: Text.Wrap
                lineHeight: 1.5
                font.pixelSize: 14
                color: Qt.rgba(1, 1, 1, 0.6)
            }
            VelkaniButton {
                objectName: "scan.back"
                anchors.horizontalCenter: parent.horizontalCenter
                label: "Back"
                onClicked: route.finish(undefined)
            }
        }
    }
}
