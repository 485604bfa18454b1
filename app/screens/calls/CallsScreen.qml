import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The Calls tab: the call log (Logs) with its search, bucket chips, call
// back and removal, and the recordings (Records); the menu exports the
// shown view and clears the log. A missed-call tap lights that caller's
// newest entry for a moment and scrolls to it.
Rectangle {
    id: page

    readonly property alias calls: controller

    objectName: "calls.screen"
    color: Theme.tokens.page

    CallsController {
        id: controller
        page: page
        onScrollTo: y => Qt.callLater(() => {
            if (!logList.visible)
                return
            const most = Math.max(0, logList.contentHeight - logList.height)
            scrollAnimation.to = Math.max(0, Math.min(y, most))
            scrollAnimation.restart()
        })
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VelkaniAppBar {
            Layout.fillWidth: true
            navigator: page.StackView.view
            title: Component {
                Text {
                    objectName: "calls.title"
                    text: controller.title
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: Theme.tokens.ink
                }
            }
            DataIconButton {
                objectName: "calls.logs"
                icon: "clock"
                tooltip: "Logs"
                ink: controller.records ? KitTokens.tokens.muted : KitTokens.tokens.green
                onTapped: controller.records = false
            }
            DataIconButton {
                objectName: "calls.records"
                icon: "audio"
                tooltip: "Records"
                ink: controller.records ? KitTokens.tokens.green : KitTokens.tokens.muted
                onTapped: controller.records = true
            }
            DataIconButton {
                id: menuButton
                objectName: "calls.menu"
                icon: "more"
                tooltip: "Options"
                onTapped: tabMenu.open()
                DataMenu {
                    id: tabMenu
                    y: menuButton.height
                    keyPrefix: "calls.menu-"
                    entries: [{ name: "export", label: controller.exportLabel, icon: "share" }].concat(
                        controller.canClear ? [{ name: "clear", label: "Clear call history", icon: "delete",
                            danger: true }] : [])
                    onChosen: name => name === "export" ? controller.exportShown() : controller.confirmClear()
                }
            }
        }

        VelkaniSearchField {
            objectName: "calls.search"
            visible: controller.records || !controller.logEmpty
            Layout.fillWidth: true
            Layout.margins: 12
            hint: "Search :Handles"
            text: controller.search
            onEdited: text => controller.search = text
        }

        // ---- Logs ----
        CallsEmptyState {
            objectName: "calls.empty"
            visible: !controller.records && controller.logEmpty
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        StackedFilterRow {
            objectName: "calls.chips"
            visible: !controller.records && !controller.logEmpty
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            keyPrefix: "calls.chip"
            chips: controller.chips
            selectedIndex: controller.bucket
            onSelected: index => controller.bucket = index
        }
        L.Text {
            objectName: "calls.none"
            visible: !controller.records && !controller.logEmpty && controller.emptyLine !== ""
            Layout.fillWidth: true
            Layout.fillHeight: true
            english: controller.emptyLine
            untranslated: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: Theme.tokens.muted
            font.pixelSize: 15
        }
        ListView {
            id: logList
            objectName: "calls.list"
            visible: !controller.records && controller.rows.length > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: controller.rows.length > 0 ? controller.rows.length + 1 : 0
            delegate: Loader {
                required property int index
                width: logList.width
                sourceComponent: index === 0 ? privacyLine : callRow
                onLoaded: if (index > 0) item.row = index - 1
            }
            NumberAnimation on contentY {
                id: scrollAnimation
                running: false
                duration: 240
                easing.type: Easing.Bezier
                easing.bezierCurve: [0.2, 0.8, 0.2, 1.0, 1, 1]
            }
        }

        // ---- Records ----
        CallRecordsList {
            objectName: "calls.records-list"
            visible: controller.records
            Layout.fillWidth: true
            Layout.fillHeight: true
            search: controller.search
        }
    }

    Component {
        id: privacyLine
        L.Text {
            objectName: "calls.privacy"
            english: "Call history lives only on this device — encrypted, never synced."
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            topPadding: 4
            bottomPadding: 8
            color: Theme.tokens.muted
            font.pixelSize: 12
        }
    }
    Component {
        id: callRow
        CallRow { controller: controller }
    }
}
