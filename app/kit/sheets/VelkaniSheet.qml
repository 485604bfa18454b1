import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// A titled sheet: the grabber, the heading with its close button (which
// hands its job to a panel's corner button), then the body, which takes the
// height left.
Item {
    id: sheet

    property string title
    property Component body

    implicitWidth: 360
    implicitHeight: head.height + (content.item ? content.item.implicitHeight : 0)

    Column {
        id: head
        width: parent.width

        Item { width: 1; height: 10 }

        SheetGrabber { anchors.horizontalCenter: parent.horizontalCenter }

        Item {
            width: parent.width
            height: Math.max(titleText.implicitHeight, close.implicitHeight) + 16

            L.Text {
                id: titleText
                objectName: "sheet-title"
                anchors { left: parent.left; leftMargin: 20; right: close.left; top: parent.top; topMargin: 12 }
                english: sheet.title
                color: KitTokens.tokens.ink
                font.pixelSize: 18
                font.weight: Font.ExtraBold
                wrapMode: Text.Wrap
            }
            SheetCloseButton {
                id: close
                anchors { right: parent.right; rightMargin: 8; top: parent.top; topMargin: 12 }
            }
        }
    }

    Loader {
        id: content
        anchors { top: head.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        sourceComponent: sheet.body
    }
}
