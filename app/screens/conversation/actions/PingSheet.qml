import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The Ping editor's body: what it is set on, the name and action fields,
// the quick times, the date and clock boxes with their pickers, the
// summary, the error, the save button and the privacy note. It closes with
// the saved Ping's id.
SheetScroll {
    id: sheet

    property string contactId
    property string messageId
    property string pingId

    objectName: "ping-sheet"
    spacing: 10

    PingEditor {
        id: editor
        contactId: sheet.contactId
        messageId: sheet.messageId
        pingId: sheet.pingId
        onSaved: id => KitScopes.routeOf(sheet).finish(id)
    }

    // The box whose picker is open.
    property string pickerBox

    // Opens the box's value picker; a picked value becomes that part of the time.
    function openPicker(box, title) {
        pickerBox = box
        const route = Sheets.showSheet(sheet, picker, title)
        if (!route)
            return
        route.finished.connect(value => {
            if (value !== undefined && value !== null)
                editor.pick(box, value)
        })
    }

    Component {
        id: picker
        PingValuePicker {
            choices: editor.choices(sheet.pickerBox)
            current: editor.current(sheet.pickerBox)
        }
    }

    component Heading: L.Text {
        x: 20
        width: parent ? parent.width - 40 : 0
        color: KitTokens.tokens.ink2
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
    // The date boxes and the clock boxes: each shows its part of the due
    // time and opens that part's picker.
    component Boxes: Row {
        id: boxes
        property var parts: []
        signal tapped(string name, string title)
        x: 20
        spacing: 8
        Repeater {
            model: boxes.parts
            Rectangle {
                id: box
                required property var modelData
                objectName: "ping-" + modelData.name
                width: ((boxes.parent ? boxes.parent.width : 0) - 40 - 16) / 3
                height: 46
                radius: 12
                color: KitTokens.tokens.surface2
                border.color: KitTokens.tokens.border
                Text {
                    anchors.centerIn: parent
                    width: parent.width - 16
                    horizontalAlignment: Text.AlignHCenter
                    text: box.modelData.value
                    color: KitTokens.tokens.ink
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                TapHandler { onTapped: boxes.tapped(box.modelData.name, box.modelData.title) }
            }
        }
    }

    Item { width: 1; height: 4 }
    Text {
        objectName: "ping-quote"
        visible: editor.quote !== ""
        x: 20
        width: sheet.width - 40
        text: editor.quote
        color: KitTokens.tokens.muted
        font.pixelSize: 13
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
    Heading { english: "Name" }
    PromptField {
        id: name
        objectName: "ping-name"
        x: 20
        width: sheet.width - 40
        englishHint: "e.g. Electricity bill"
        initial: editor.initialName
    }
    Heading { english: "Action" }
    PromptField {
        id: action
        objectName: "ping-action"
        x: 20
        width: sheet.width - 40
        englishHint: "What to do, e.g. Pay it online"
        initial: editor.initialAction
        maxLines: 3
    }
    Heading { english: "When" }
    Flickable {
        x: 20
        width: sheet.width - 40
        height: quick.implicitHeight
        contentWidth: quick.implicitWidth
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Row {
            id: quick
            spacing: 8
            VelkaniCapsule { objectName: "ping-quick-hour"; label: "In 1 hour"; onTapped: editor.quick("hour") }
            VelkaniCapsule { objectName: "ping-quick-evening"; label: "This evening"; onTapped: editor.quick("evening") }
            VelkaniCapsule { objectName: "ping-quick-morning"; label: "Tomorrow 9 AM"; onTapped: editor.quick("morning") }
        }
    }
    Boxes {
        parts: [{ name: "day", title: "Day", value: editor.day }, { name: "month", title: "Month", value: editor.month },
            { name: "year", title: "Year", value: editor.year }]
        onTapped: (name, title) => sheet.openPicker(name, title)
    }
    Boxes {
        parts: [{ name: "hour", title: "Hour", value: editor.hour },
            { name: "minute", title: "Minute", value: editor.minute },
            { name: "ampm", title: "AM / PM", value: editor.ampm }]
        onTapped: (name, title) => sheet.openPicker(name, title)
    }
    Text {
        objectName: "ping-summary"
        x: 20
        width: sheet.width - 40
        text: editor.summary
        color: KitTokens.tokens.muted
        font.pixelSize: 12
        textFormat: Text.PlainText
    }
    L.Text {
        objectName: "ping-error"
        visible: editor.error !== ""
        x: 20
        width: sheet.width - 40
        english: editor.error
        color: KitTokens.tokens.danger
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    VelkaniButton {
        objectName: "ping-save"
        x: 20
        width: sheet.width - 40
        label: editor.editing ? "Save" : "Set Ping"
        icon: "notifications"
        busy: editor.busy
        onClicked: editor.save(name.text, action.text)
    }
    L.Text {
        x: 20
        width: sheet.width - 40
        english: "A Ping stays on this device. Nobody is told — not even the person who sent the message."
        color: KitTokens.tokens.muted
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 20 }
}
