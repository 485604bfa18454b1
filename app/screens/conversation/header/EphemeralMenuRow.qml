import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// A row of the burn clock's menu: icon, title, muted subtitle, and at the
// end a magenta label or check.
Item {
    id: row

    property string title
    property string subtitle
    property string trailing
    property bool checked: false

    signal tapped()

    implicitHeight: texts.implicitHeight + 20

    GradientIcon { x: 20; anchors.verticalCenter: parent.verticalCenter; name: "lock"; size: 24 }
    Column {
        id: texts
        x: 56
        width: row.width - 56 - end.width - 28
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        L.Text {
            english: row.title
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.tokens.ink
        }
        L.Text {
            width: parent.width
            english: row.subtitle
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.tokens.muted
        }
    }
    Item {
        id: end
        anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
        width: Math.max(label.implicitWidth, check.visible ? 20 : 0)
        height: 20
        Text {
            id: label
            objectName: row.objectName + "-value"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: row.trailing !== ""
            text: row.trailing
            font.pixelSize: 12
            font.weight: Font.Bold
            color: Theme.tokens.magenta
        }
        KitIcon {
            id: check
            objectName: row.objectName + "-check"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: row.checked
            name: "check"
            size: 20
            color: label.color
        }
    }
    TapHandler { onTapped: row.tapped() }
}
