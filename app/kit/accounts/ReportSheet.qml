import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Kit

// The report sheet, pushed with the chat's `contactId`, in a group the
// reported `member`, and the `picked` message ids of a selection: the send
// switch and the five reasons. A reason closes the sheet, reports and
// blocks the account, and with the switch on sends the messages. With no
// one to report (a group without a member, a chat without an account) the
// sheet closes again at once and shows nothing.
Rectangle {
    id: page

    property alias contactId: controller.contactId
    property alias member: controller.member
    property alias picked: controller.picked
    readonly property alias controller: controller

    function close() {
        const view = page.StackView.view
        if (view && view.currentItem === page)
            view.pop()
    }

    objectName: "report-sheet"
    color: KitTokens.tokens.page

    StackView.onActivated: if (!controller.opens) page.close()

    ReportSheetController {
        id: controller
        onCloseRequested: page.close()
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        title: Component {
            L.Text {
                objectName: "report-title"
                english: "Report :Handle"
                color: KitTokens.tokens.ink
                font.pixelSize: 18
                font.weight: Font.ExtraBold
            }
        }
    }

    SheetScroll {
        visible: controller.opens
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }

        VelkaniSwitchTile {
            objectName: "report-send"
            width: parent.width
            title: controller.switchTitle
            subtitle: controller.switchSubtitle
            value: controller.sendMessages
            onChanged: v => controller.sendMessages = v
        }
        Repeater {
            model: controller.reasons
            PanelRow {
                required property var modelData
                objectName: "report-" + modelData.code
                icon: "warning"
                title: modelData.text
                tappable: true
                onTapped: controller.report(page, modelData.code)
            }
        }
    }
}
