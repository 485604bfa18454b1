import QtQuick
import QtQuick.Layouts
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The detail of one Ping: its action, when it is due, where it was set,
// and the three actions. It closes with "open", "done", "edit" or
// "delete"; the opener acts once the sheet is gone.
SheetScroll {
    id: sheet

    property alias pingId: detail.pingId

    objectName: "ping-detail"
    spacing: 14

    PingDetail { id: detail }

    function close(choice) {
        KitScopes.routeOf(sheet).finish(choice)
    }

    // One row: a gradient icon, the label above the value, an optional end.
    component Line: Item {
        id: line
        property string icon
        property string label
        property string value
        property bool chevron: false
        signal tapped()
        x: 20
        width: sheet.width - 40
        implicitHeight: Math.max(column.implicitHeight, 24)

        GradientIcon {
            id: glyph
            name: line.icon
            size: 18
            y: 2
        }
        ColumnLayout {
            id: column
            anchors { left: glyph.right; leftMargin: 12; right: end.left; rightMargin: 8 }
            spacing: 2
            L.Text {
                english: line.label
                font.pixelSize: 12
                font.weight: Font.Bold
                color: KitTokens.tokens.muted
            }
            Text {
                objectName: line.objectName + "-value"
                Layout.fillWidth: true
                text: line.value
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                lineHeight: 1.35
                font.pixelSize: Math.round(14.5)
                color: KitTokens.tokens.ink
            }
        }
        KitIcon {
            id: end
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            visible: line.chevron
            width: line.chevron ? size : 0
            name: "chevron_right"
            size: 20
            color: KitTokens.tokens.muted
        }
    }

    Item { width: 1; height: 4 }
    Line {
        objectName: "ping-detail-action"
        icon: "bolt"
        label: "Action"
        value: detail.action
    }
    Line {
        objectName: "ping-detail-when"
        icon: "schedule"
        label: "When"
        value: detail.when
    }
    Line {
        objectName: detail.place === "quote" ? "ping-set-on" : "ping-open-message"
        visible: detail.place !== ""
        icon: detail.place === "focus" ? "focus" : "forum"
        label: detail.place === "focus" ? "Set in the Focus" : detail.place === "chat" ? "Set in the chat with"
            : "Set on"
        value: detail.placeText
        chevron: detail.place === "chat" || detail.place === "focus"
        TapHandler {
            enabled: parent.chevron
            onTapped: sheet.close("open")
        }
    }
    VelkaniButtonBar {
        x: 20
        width: sheet.width - 40
        gap: 10
        VelkaniButton {
            objectName: "ping-done"
            label: detail.done ? "Not done yet" : "Mark done"
            icon: detail.done ? "refresh" : "check"
            onClicked: sheet.close("done")
        }
        VelkaniButton {
            objectName: "ping-edit"
            kind: "secondary"
            label: "Edit"
            icon: "edit"
            onClicked: sheet.close("edit")
        }
        VelkaniButton {
            objectName: "ping-delete"
            kind: "secondary"
            label: "Delete"
            icon: "delete"
            onClicked: sheet.close("delete")
        }
    }
    Item { width: 1; height: 16 }
}
