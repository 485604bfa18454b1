import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Kit

// The chat list's circle filter: "All" and one capsule per circle in a
// scrolling line, then the button that manages the circles. An id that
// matches no circle selects nothing, not even "All".
Item {
    id: circleRow

    // [{id, name, count}] in display order.
    property var circles: []
    // "" selects All.
    property string selectedId
    property int totalCount: 0

    signal allTapped()
    signal circleTapped(string id)
    signal manageTapped()

    implicitHeight: 40

    ListView {
        id: line
        anchors { left: parent.left; right: manage.left; rightMargin: 6; top: parent.top; bottom: parent.bottom }
        topMargin: 2
        bottomMargin: 2
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        header: Item {
            width: all.width + 8
            height: line.height - 4

            VelkaniCapsule {
                id: all
                objectName: "circle-cap-all"
                label: "All"
                count: String(circleRow.totalCount)
                selected: circleRow.selectedId === ""
                onTapped: circleRow.allTapped()
            }
        }
        model: circleRow.circles
        delegate: VelkaniCapsule {
            required property var modelData
            objectName: "circle-cap-" + modelData.id
            label: modelData.name
            count: String(modelData.count)
            selected: modelData.id === circleRow.selectedId
            onTapped: circleRow.circleTapped(modelData.id)
        }
    }

    Rectangle {
        id: manage
        objectName: "circle-cap-manage"
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        width: 36
        height: 36
        radius: 18
        color: KitTokens.tokens.surface
        border.width: 1
        border.color: KitTokens.tokens.divider
        Accessible.role: Accessible.Button
        Accessible.name: L.Lang.translate("Manage circles", L.Lang.revision)
        ToolTip.visible: manageHover.hovered
        ToolTip.text: Accessible.name

        Text {
            anchors.centerIn: parent
            text: "\u25A6"
            font.pixelSize: 20
            color: KitTokens.tokens.green
        }

        HoverHandler { id: manageHover }
        TapHandler { onTapped: circleRow.manageTapped() }
    }
}
