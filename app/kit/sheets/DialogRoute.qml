import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// The shared dialog: an icon badge, a bold centred title, a scrolling body
// and the actions, primary first, in a button bar. `actions` lists
// {label, value, primary, danger}, the secondary first; pressing one closes
// the dialog with its value. A click outside closes it without one.
DesktopRoute {
    id: route

    property string title
    property string icon
    property color accent: KitTokens.tokens.brand
    // A danger dialog takes the danger colour whatever the accent.
    property bool danger: false
    // A plain text body (confirmations) or a component.
    property string bodyText
    property Component body
    property Component extra
    property var actions: []
    readonly property real dialogWidth: Math.min(400, (parent ? parent.width : 0) - 48)
    readonly property real maxHeight: (parent ? parent.height : 0) - 48

    Rectangle {
        objectName: "velkani-dialog"
        anchors.centerIn: parent
        implicitWidth: route.dialogWidth
        implicitHeight: Math.min(route.maxHeight, column.implicitHeight)
        color: Theme.chrome.popupFill
        radius: 20
        border.color: Theme.chrome.popupEdge
        border.width: Theme.chrome.edgeWidth
        clip: true

        Column {
            id: column
            width: parent.width
            topPadding: 20

            IconOrb {
                anchors.horizontalCenter: parent.horizontalCenter
                icon: route.icon
                accent: route.danger ? KitTokens.tokens.danger : route.accent
                diameter: 44
            }
            L.Text {
                objectName: "dialog-title"
                width: parent.width - 48
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 8
                bottomPadding: 8
                english: route.title
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: KitTokens.tokens.ink
                font.pixelSize: 18
                font.weight: Font.ExtraBold
            }
            Flickable {
                width: parent.width - 48
                anchors.horizontalCenter: parent.horizontalCenter
                height: Math.min(contentHeight, Math.max(60, route.maxHeight - 220))
                contentHeight: bodyColumn.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: bodyColumn
                    width: parent.width
                    spacing: 8

                    L.Text {
                        objectName: "dialog-body"
                        visible: route.bodyText !== ""
                        width: parent.width
                        english: route.bodyText
                        wrapMode: Text.Wrap
                        lineHeight: 1.45
                        color: KitTokens.tokens.ink2
                        font.pixelSize: 14
                    }
                    Loader { width: parent.width; sourceComponent: route.body }
                    Loader { width: parent.width; sourceComponent: route.extra }
                }
            }
            Item {
                width: parent.width
                height: bar.implicitHeight + 24

                VelkaniButtonBar {
                    id: bar
                    objectName: "dialog-actions"
                    anchors { left: parent.left; right: parent.right; leftMargin: 20; rightMargin: 20; top: parent.top; topMargin: 4 }
                    gap: 10
                    buttons: actionButtons.buttons
                }
            }
        }
    }

    // The action views, primary (the last given) first.
    QtObject {
        id: actionButtons
        property list<Item> buttons
    }
    Component {
        id: primaryAction
        DialogPrimaryAction {}
    }
    Component {
        id: textAction
        KitTextButton {}
    }
    Component.onCompleted: {
        const made = []
        for (let i = route.actions.length - 1; i >= 0; --i) {
            const a = route.actions[i]
            const kind = a.primary ? primaryAction : textAction
            const b = kind.createObject(route.contentItem, a.primary ? { label: a.label, danger: !!a.danger } : { label: a.label })
            b.objectName = a.key || ("dialog-action-" + i)
            b.clicked.connect(() => route.finish(a.value))
            made.push(b)
        }
        actionButtons.buttons = made
    }
}
