import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// One timer choice: a filled check for the current one, an empty circle
// for the others, then the label.
Item {
    id: row

    property string label
    property bool current: false

    signal tapped()

    implicitHeight: 44

    Row {
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Item {
            width: 22
            height: 22
            anchors.verticalCenter: parent.verticalCenter
            GradientIcon { visible: row.current; anchors.centerIn: parent; name: "check_circle"; size: 22 }
            Rectangle {
                visible: !row.current
                anchors.fill: parent
                radius: 11
                color: "transparent"
                border.color: Theme.tokens.muted
                border.width: 1.6
            }
        }
        L.Text {
            anchors.verticalCenter: parent.verticalCenter
            english: row.label
            font.pixelSize: 15
            color: Theme.tokens.ink
        }
    }
    TapHandler { onTapped: row.tapped() }
}
