import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The app bar shown while rows are picked: "Cancel", the count, and the
// actions on the picked rows in the order forward, share, copy, report,
// delete for me.
Rectangle {
    id: bar

    property SelectionController selection

    objectName: "chat-selection-bar"
    implicitHeight: 64
    height: implicitHeight
    width: parent ? parent.width : 360
    color: KitTokens.tokens.page

    component BarAction: Item {
        id: action
        property string icon
        property string label
        property bool danger: false
        signal clicked()
        width: 40
        height: 40
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        GradientIcon {
            anchors.centerIn: parent
            visible: !action.danger
            name: action.icon
            size: 24
        }
        KitIcon {
            anchors.centerIn: parent
            visible: action.danger
            name: action.icon
            size: 24
            color: KitTokens.tokens.danger
        }
        TapHandler { onTapped: action.clicked() }
        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered
        ToolTip.text: L.Lang.translate(action.label, L.Lang.revision)
    }

    BarAction {
        id: cancel
        objectName: "select-cancel"
        x: 4
        icon: "close"
        label: "Cancel"
        onClicked: bar.selection.clear()
    }

    Text {
        objectName: "select-count"
        anchors { left: cancel.right; leftMargin: 8; right: actions.left; verticalCenter: parent.verticalCenter }
        text: bar.selection ? bar.selection.countText : ""
        color: KitTokens.tokens.ink
        font.pointSize: 16.5 * 0.75
        font.weight: 700
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 10
        elide: Text.ElideRight
    }

    Row {
        id: actions
        anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
        height: parent.height

        BarAction {
            objectName: "select-forward"
            icon: "arrow_forward"
            label: "Forward"
            onClicked: bar.selection.forwardPicked(bar)
        }
        BarAction {
            objectName: "select-share"
            icon: "share"
            label: "Share"
            onClicked: bar.selection.sharePicked(bar)
        }
        BarAction {
            objectName: "select-copy"
            icon: "copy"
            label: "Copy"
            onClicked: bar.selection.copyPicked(bar)
        }
        BarAction {
            objectName: "select-report"
            visible: bar.selection && bar.selection.reportShown
            icon: "bug_report"
            label: "Report"
            onClicked: bar.selection.reportPicked(bar, "")
        }
        BarAction {
            objectName: "select-delete"
            icon: "delete_forever"
            label: "Delete for me"
            danger: true
            onClicked: bar.selection.deletePicked(bar)
        }
    }

    Connections {
        target: bar.selection
        function onReportMemberNeeded() { memberSheet.open() }
    }

    // Who is reported when the picks come from several members.
    Popup {
        id: memberSheet
        objectName: "report-member-sheet"
        parent: bar.Window.window ? bar.Window.window.contentItem : bar
        anchors.centerIn: parent
        width: 300
        modal: true
        background: Rectangle { radius: 16; color: KitTokens.tokens.surface }

        Column {
            width: parent.width
            spacing: 4
            Text {
                text: L.Lang.translate("Who are you reporting?", L.Lang.revision)
                color: KitTokens.tokens.ink
                font.pixelSize: 17
                font.weight: 800
                bottomPadding: 8
            }
            Repeater {
                model: memberSheet.opened && bar.selection ? bar.selection.reportSenders() : []
                delegate: Item {
                    id: row
                    required property var modelData
                    objectName: "report-member-" + modelData.id
                    width: parent ? parent.width : 0
                    height: 44
                    KitIcon { id: who; name: "person"; size: 22; color: KitTokens.tokens.ink
                        anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        anchors { left: who.right; leftMargin: 10; verticalCenter: parent.verticalCenter }
                        text: row.modelData.label
                        color: KitTokens.tokens.ink
                        font.pixelSize: 15
                    }
                    TapHandler {
                        onTapped: {
                            memberSheet.close()
                            bar.selection.reportPicked(bar, row.modelData.id)
                        }
                    }
                }
            }
        }
    }
}
