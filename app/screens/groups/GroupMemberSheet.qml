import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// The sheet of one member of the group: the member's label and the entries
// the user's rights allow. An entry closes the sheet with its key.
Column {
    id: sheet

    property QtObject controller
    property string accountId

    objectName: "group-member-sheet"
    width: parent ? parent.width : 360
    leftPadding: 20
    rightPadding: 20
    bottomPadding: 16

    function pick(key) {
        const route = KitScopes.routeOf(sheet)
        if (route)
            route.finish(key)
    }

    SheetGrabber {
        anchors.horizontalCenter: parent.horizontalCenter
        margin: 10
    }

    L.Text {
        objectName: "group-member-sheet-title"
        width: sheet.width - 40
        english: sheet.controller ? sheet.controller.memberLabel(sheet.accountId) : ""
        untranslated: true
        font.pixelSize: 15
        font.weight: Font.ExtraBold
        color: Theme.tokens.ink
        bottomPadding: 6
        maximumLineCount: 1
        elide: Text.ElideRight
    }

    Repeater {
        model: sheet.controller ? sheet.controller.memberEntries(sheet.accountId) : []

        PanelRow {
            required property var modelData
            objectName: "group-member-action-" + modelData.key
            width: sheet.width - 40
            icon: modelData.key === "promote" ? "star" : modelData.key === "demote" ? "person"
                : modelData.key === "remove" ? "delete" : "bug_report"
            accent: modelData.danger ? Theme.tokens.danger : "transparent"
            title: modelData.label
            tappable: true
            onTapped: sheet.pick(modelData.key)
        }
    }
}
