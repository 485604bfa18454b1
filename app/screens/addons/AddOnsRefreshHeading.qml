import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// A heading line with, at its end, a small progress circle while `busy`,
// else the "Check again" button.
Item {
    id: heading

    property string english
    property bool busy: false
    property string buttonName
    signal refresh()

    width: parent ? parent.width : 0
    implicitHeight: 52

    L.Text {
        anchors { left: parent.left; right: tail.left; bottom: parent.bottom; bottomMargin: 10 }
        english: heading.english
        elide: Text.ElideRight
        font.pixelSize: 17
        font.bold: true
        color: Theme.tokens.ink
    }

    Item {
        id: tail
        width: 40
        height: 40
        anchors { right: parent.right; bottom: parent.bottom }

        KitSpinner {
            objectName: heading.buttonName + "-busy"
            visible: heading.busy
            anchors.centerIn: parent
            size: 18
            color: Theme.tokens.muted
        }
        ToolButton {
            objectName: heading.buttonName
            visible: !heading.busy
            anchors.fill: parent
            ToolTip.visible: hovered
            ToolTip.text: L.Lang.translate("Check again", L.Lang.revision)
            Accessible.name: ToolTip.text
            background: Item {}
            contentItem: KitIcon { name: "refresh"; size: 22; color: Theme.tokens.muted }
            onClicked: heading.refresh()
        }
    }
}
