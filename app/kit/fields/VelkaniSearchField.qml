import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// The rounded search box above lists. Every change of the text is reported
// at once; the clear button empties the box and reports "" once.
Rectangle {
    id: box

    property string hint
    property alias text: input.text
    property alias autofocus: input.focus

    signal edited(string text)
    signal submitted(string text)

    objectName: "search-box"
    implicitHeight: 38.4
    radius: 20
    color: Theme.chrome.searchFill
    border.width: Theme.chrome.searchEdge.a > 0 ? 1 : 0
    border.color: Theme.chrome.searchEdge

    KitIcon {
        id: lens
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        name: "search"
        size: 20
        color: Theme.chrome.searchHint
    }

    TextField {
        id: input
        objectName: "search-input"
        anchors { left: lens.right; leftMargin: 10; right: clear.visible ? clear.left : parent.right
            rightMargin: clear.visible ? 0 : 14; verticalCenter: parent.verticalCenter }
        padding: 0
        background: null
        font.pixelSize: 15
        color: Theme.chrome.searchInk
        placeholderText: L.Lang.translate(box.hint, L.Lang.revision)
        placeholderTextColor: Theme.chrome.searchHint
        inputMethodHints: Qt.ImhNoPredictiveText
        onTextEdited: box.edited(text)
        onAccepted: box.submitted(text)
    }

    Item {
        id: clear
        objectName: "search-clear"
        visible: input.text !== ""
        width: 28 + 14
        height: parent.height
        anchors.right: parent.right

        Text {
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2715"
            font.pixelSize: 16
            color: Theme.chrome.searchHint
        }

        TapHandler {
            onTapped: {
                input.clear()
                box.edited("")
            }
        }
    }
}
