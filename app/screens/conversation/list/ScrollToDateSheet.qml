import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Scroll To", opened by name from the chat menu with the screen's
// `controller`: a month, a day and a year, each picked from its option
// list. "Scroll To" closes the sheet and the screen jumps to the message
// nearest that day.
Rectangle {
    id: sheet

    property string contactId
    property alias controller: jump.chat
    // The option list on show.
    property string optionWhich

    function close() {
        if (sheet.StackView.view)
            sheet.StackView.view.pop()
    }
    // The option list of `which` ("month", "day" or "year") under `title`.
    function pick(which, title) {
        sheet.optionWhich = which
        const route = Sheets.showSheet(sheet, optionList, title)
        if (!route)
            return
        route.finished.connect(value => {
            if (value === undefined || value === null)
                return
            if (which === "month")
                jump.month = value
            else if (which === "day")
                jump.day = value
            else
                jump.year = value
        })
    }

    objectName: "scroll-to-date-sheet"
    color: Theme.tokens.surface

    DateJumpController {
        id: jump
    }

    Column {
        width: Math.min(parent.width, 520)
        anchors.horizontalCenter: parent.horizontalCenter
        topPadding: 16
        bottomPadding: 16
        spacing: 14

        L.Text {
            anchors.horizontalCenter: parent.horizontalCenter
            english: "Scroll To"
            font.pixelSize: 16
            font.weight: Font.Bold
            color: Theme.tokens.ink
        }
        L.Text {
            x: 20
            width: parent.width - 40
            english: "Jumps to the nearest message on or around this date."
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.tokens.muted
        }
        Row {
            id: boxes
            x: 20
            spacing: 8
            readonly property real boxWidth: (sheet.width > 0 ? Math.min(sheet.width, 520) - 40 - 16 : 300) / 3
            Repeater {
                model: [
                    { key: "month", title: "Month" },
                    { key: "day", title: "Day" },
                    { key: "year", title: "Year" }
                ]
                Rectangle {
                    required property var modelData
                    objectName: "date-box-" + modelData.key
                    width: boxes.boxWidth
                    height: 46
                    radius: 12
                    color: Theme.tokens.surface2
                    border.color: Theme.tokens.border
                    L.Text {
                        objectName: "date-box-value-" + parent.modelData.key
                        anchors.centerIn: parent
                        width: parent.width - 12
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        english: parent.modelData.key === "month" ? jump.monthLabel
                            : parent.modelData.key === "day" ? String(jump.day) : String(jump.year)
                        untranslated: parent.modelData.key !== "month"
                        font.pixelSize: 15
                        color: Theme.tokens.ink
                    }
                    TapHandler { onTapped: sheet.pick(parent.modelData.key, parent.modelData.title) }
                }
            }
        }
        VelkaniButtonBar {
            x: 20
            width: parent.width - 40
            gap: 10
            VelkaniButton {
                objectName: "scroll-to-go"
                label: "Scroll To"
                // The jump keeps the screen, not the sheet, and waits
                // before it moves the list, so the sheet is gone by then.
                onClicked: {
                    jump.scrollTo()
                    sheet.close()
                }
            }
            VelkaniButton {
                objectName: "scroll-to-cancel"
                label: "Cancel"
                kind: "secondary"
                onClicked: sheet.close()
            }
        }
    }

    Component {
        id: optionList

        ListView {
            id: list
            objectName: "date-option-list"
            width: parent ? parent.width : 360
            implicitHeight: 320
            height: 320
            clip: true
            model: jump.options(sheet.optionWhich)
            Component.onCompleted: contentY = jump.optionListOffset(sheet.optionWhich)
            delegate: Item {
                id: row
                required property var modelData
                readonly property bool current: sheet.optionWhich === "month" ? modelData.value === jump.month
                    : sheet.optionWhich === "day" ? modelData.value === jump.day : modelData.value === jump.year
                objectName: "date-option-" + modelData.value
                width: list.width
                height: 48
                L.Text {
                    anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
                    english: row.modelData.label
                    untranslated: sheet.optionWhich !== "month"
                    font.pixelSize: 15
                    font.weight: row.current ? 800 : Font.Medium
                    color: row.current ? Theme.tokens.ink : Theme.tokens.ink2
                }
                KitIcon {
                    visible: row.current
                    anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                    name: "check"
                    size: 20
                    color: Theme.tokens.accent
                }
                TapHandler {
                    onTapped: {
                        const route = KitScopes.routeOf(list)
                        if (route)
                            route.finish(row.modelData.value)
                    }
                }
            }
        }
    }
}
