import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// "Flash insights": who viewed, who replied and who reacted with what, as
// the Flash held it when the sheet opened.
Column {
    id: sheet

    property var viewers: []
    property var repliers: []
    // [{label, emoji}]
    property var reactions: []

    objectName: "flash-insights"
    width: parent ? parent.width : 400
    padding: 16
    spacing: 10

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 40
        height: 4
        radius: 2
        color: Theme.tokens.border
    }
    Item {
        width: sheet.width - 32
        height: 32
        L.Text {
            anchors.verticalCenter: parent.verticalCenter
            english: "Flash insights"
            color: Theme.tokens.ink
            font.pixelSize: 17
            font.weight: Font.ExtraBold
        }
        SheetCloseButton { anchors { right: parent.right; verticalCenter: parent.verticalCenter } }
    }
    TabBar {
        id: tabs
        width: sheet.width - 32
        Repeater {
            model: ["Viewed", "Replied", "Reacted"]
            TabButton {
                required property int index
                required property string modelData
                objectName: "flash-insights-tab-" + index
                text: L.Lang.translate(modelData, L.Lang.revision)
            }
        }
    }
    Column {
        id: tabPage
        objectName: "flash-insights-page"
        width: sheet.width - 32
        readonly property var labels: tabs.currentIndex === 0 ? sheet.viewers
            : tabs.currentIndex === 1 ? sheet.repliers : sheet.reactions
        readonly property string none: ["No views yet", "No replies yet", "No reactions yet"][tabs.currentIndex]

        L.Text {
            objectName: "flash-insights-none"
            visible: tabPage.labels.length === 0
            width: parent.width
            topPadding: 24
            horizontalAlignment: Text.AlignHCenter
            english: tabPage.none
            color: Theme.tokens.muted
            font.pixelSize: 14
        }
        Repeater {
            model: tabPage.labels
            Item {
                required property var modelData
                required property int index
                objectName: "flash-insights-row-" + index
                width: tabPage.width
                height: 42
                KitIcon {
                    visible: tabs.currentIndex !== 2
                    anchors.verticalCenter: parent.verticalCenter
                    name: "person"
                    size: 20
                    color: Theme.tokens.muted
                }
                L.Text {
                    objectName: "flash-insights-label"
                    anchors { left: parent.left; leftMargin: tabs.currentIndex !== 2 ? 28 : 0; verticalCenter: parent.verticalCenter }
                    english: tabs.currentIndex === 2 ? modelData.label : modelData
                    untranslated: true
                    color: Theme.tokens.ink
                    font.pixelSize: 15
                }
                Text {
                    visible: tabs.currentIndex === 2
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    text: tabs.currentIndex === 2 ? modelData.emoji : ""
                    font.pixelSize: 20
                }
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.tokens.border }
            }
        }
    }
}
