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

    readonly property alias calls: callsController

    objectName: "calls.screen"
    color: Theme.tokens.page

    CallsController {
        id: callsController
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
                    text: callsController.title
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: Theme.tokens.ink
                }
            }
            DataIconButton {
                objectName: "calls.logs"
                icon: "clock"
                tooltip: "Logs"
                ink: callsController.records ? KitTokens.tokens.muted : KitTokens.tokens.green
                onTapped: callsController.records = false
            }
            DataIconButton {
                objectName: "calls.records"
                icon: "audio"
                tooltip: "Records"
                ink: callsController.records ? KitTokens.tokens.green : KitTokens.tokens.muted
                onTapped: callsController.records = true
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
                    entries: [{ name: "export", label: callsController.exportLabel, icon: "share" }].concat(
                        callsController.canClear ? [{ name: "clear", label: "Clear call history", icon: "delete",
                            danger: true }] : [])
                    onChosen: name => name === "export" ? callsController.exportShown() : callsController.confirmClear()
                }
            }
        }

        VelkaniSearchField {
            objectName: "calls.search"
            visible: callsController.records || !callsController.logEmpty
            Layout.fillWidth: true
            Layout.margins: 12
            hint: "Search :Handles"
            text: callsController.search
            onEdited: text => callsController.search = text
        }

        // ---- Logs ----
        CallsEmptyState {
            objectName: "calls.empty"
            visible: !callsController.records && callsController.logEmpty
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        StackedFilterRow {
            objectName: "calls.chips"
            visible: !callsController.records && !callsController.logEmpty
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            keyPrefix: "calls.chip"
            chips: callsController.chips
            selectedIndex: callsController.bucket
            onSelected: index => callsController.bucket = index
        }
        L.Text {
            objectName: "calls.none"
            visible: !callsController.records && !callsController.logEmpty && callsController.emptyLine !== ""
            Layout.fillWidth: true
            Layout.fillHeight: true
            english: callsController.emptyLine
            untranslated: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: Theme.tokens.muted
            font.pixelSize: 15
        }
        ListView {
            id: logList
            objectName: "calls.list"
            visible: !callsController.records && callsController.rows.length > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: callsController.rows.length > 0 ? callsController.rows.length + 1 : 0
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
            visible: callsController.records
            Layout.fillWidth: true
            Layout.fillHeight: true
            search: callsController.search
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
        CallRow { controller: callsController }
    }
}
