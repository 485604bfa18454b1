import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The target picker sheet: the candidate chats by tab (:Handles, ::Groups,
// Circles) with a search, ticked one by one, all shown at once or a circle
// at a time. Sending closes its sheet with the ticked chats' contact ids.
Rectangle {
    id: picker

    // For other uses of the picker: the heading, the send label's words, a
    // row under the heading, a note and an action above the send button,
    // and what shows in place of an empty list.
    property string title: "Forward to"
    property string verb: title
    property string sendIcon: "arrow_forward"
    property Component header: null
    property string note
    property string noteKey
    property Component extraAction: null
    property Component empty: null
    // Set: sending only reports the ticked chats through `chosen`; else it
    // also closes the sheet with them.
    property bool answersPick: false

    signal chosen(var contactIds)

    readonly property alias controller: controller

    objectName: "forward-picker"
    implicitWidth: 480
    implicitHeight: Math.round((Window.window ? Window.window.height : 760) * 0.82)
    color: Theme.tokens.surface

    ForwardPickerController {
        id: controller
        title: picker.title
        verb: picker.verb
    }

    L.Text {
        id: head
        objectName: "forward-title"
        x: 20
        width: parent.width - 40
        height: 56
        verticalAlignment: Text.AlignVCenter
        english: controller.heading
        untranslated: true
        elide: Text.ElideRight
        font.pixelSize: 18
        font.weight: Font.ExtraBold
        color: Theme.tokens.ink
    }

    Loader {
        id: headerRow
        anchors { top: head.bottom; left: parent.left; right: parent.right }
        active: picker.header !== null
        sourceComponent: picker.header
    }

    Row {
        id: tabs
        anchors { top: headerRow.bottom; left: parent.left; right: parent.right; leftMargin: 16; rightMargin: 16 }
        spacing: 8
        Repeater {
            model: ["Handles", "Groups", "Circles"]
            delegate: Rectangle {
                id: tabButton
                required property string modelData
                required property int index
                readonly property bool current: controller.tab === index

                objectName: "forward-tab-" + modelData.toLowerCase()
                width: (tabs.width - 2 * tabs.spacing) / 3
                height: 34
                radius: 17
                color: current ? KitTokens.tokens.brand : KitTokens.tokens.surface2
                L.Text {
                    anchors.centerIn: parent
                    english: controller.tabLabel(tabButton.index)
                    untranslated: true
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: tabButton.current ? KitTokens.tokens.onBrand : KitTokens.tokens.ink
                }
                MouseArea { anchors.fill: parent; onClicked: controller.tab = tabButton.index }
            }
        }
    }

    VelkaniSearchField {
        id: search
        objectName: "forward-search"
        anchors { top: tabs.bottom; topMargin: 10; left: parent.left; right: parent.right; leftMargin: 16
            rightMargin: 16 }
        hint: controller.searchHint
        onEdited: text => controller.search = text
    }

    Item {
        id: pickRow
        anchors { top: search.bottom; left: parent.left; right: parent.right; leftMargin: 8; rightMargin: 20 }
        height: 40
        KitTextButton {
            objectName: "forward-select-all"
            anchors.verticalCenter: parent.verticalCenter
            enabled: controller.anyShown
            label: controller.allShownPicked ? "Clear all" : "Select all"
            onClicked: controller.toggleAllShown()
        }
        L.Text {
            objectName: "forward-picked"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            english: controller.pickedText
            untranslated: true
            font.pixelSize: 13
            color: Theme.tokens.muted
        }
    }

    Loader {
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        // Above the empty list, which would take its taps.
        z: 1
        active: picker.empty !== null && !controller.hasCandidates
        sourceComponent: picker.empty
    }

    L.Text {
        objectName: "forward-none"
        visible: !controller.hasCandidates && picker.empty === null
        anchors.centerIn: parent
        english: "No connected :Handles yet."
        font.pixelSize: 14
        color: Theme.tokens.muted
    }

    L.Text {
        objectName: "forward-no-circles"
        visible: controller.hasCandidates && controller.tab === 2 && list.count === 0 && controller.search === ""
        anchors.centerIn: parent
        english: "No circles yet."
        font.pixelSize: 14
        color: Theme.tokens.muted
    }

    ListView {
        id: list
        anchors { top: pickRow.bottom; left: parent.left; right: parent.right; bottom: extra.top; bottomMargin: 8 }
        clip: true
        model: controller

        delegate: Item {
            id: target

            required property string rowId
            required property string display
            required property string initials
            required property bool group
            required property bool circle
            required property bool picked
            required property string subtitle
            required property bool enabled

            objectName: (circle ? "forward-circle-" : "forward-to-") + rowId
            width: ListView.view.width
            height: 58
            opacity: enabled ? 1 : 0.5

            InitialsAvatar {
                id: avatar
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                size: 40
                name: target.initials
                group: target.group || target.circle
            }
            Column {
                anchors { left: avatar.right; leftMargin: 12; right: tick.left; rightMargin: 10
                    verticalCenter: parent.verticalCenter }
                L.Text {
                    width: parent.width
                    english: target.display
                    untranslated: true
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.tokens.ink
                }
                L.Text {
                    objectName: "forward-circle-subtitle"
                    visible: target.circle
                    width: parent.width
                    english: target.subtitle
                    untranslated: true
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Theme.tokens.muted
                }
            }
            Rectangle {
                id: tick
                anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                width: 22
                height: 22
                radius: 11
                color: target.picked ? KitTokens.tokens.brand : "transparent"
                border.width: target.picked ? 0 : 2
                border.color: KitTokens.tokens.muted
                KitIcon {
                    anchors.centerIn: parent
                    visible: target.picked
                    name: "check"
                    size: 16
                    color: KitTokens.tokens.onBrand
                }
            }
            MouseArea { anchors.fill: parent; enabled: target.enabled; onClicked: controller.toggle(target.rowId) }
        }
    }

    Loader {
        id: extra
        anchors { left: parent.left; right: parent.right; bottom: send.top; leftMargin: 16; rightMargin: 16
            bottomMargin: item ? 10 : 0 }
        height: item ? item.implicitHeight : 0
        active: picker.extraAction !== null
        sourceComponent: picker.extraAction
    }

    VelkaniButtonBar {
        id: send
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        expand: true
        caption: picker.note
        captionKey: picker.noteKey
        VelkaniButton {
            objectName: "forward-send"
            label: controller.sendLabel
            icon: picker.sendIcon
            enabled: controller.pickedCount > 0
            onClicked: {
                const ids = controller.picked
                picker.chosen(ids)
                const route = picker.answersPick ? null : KitScopes.routeOf(picker)
                if (route)
                    route.finish(ids)
            }
        }
    }
}
