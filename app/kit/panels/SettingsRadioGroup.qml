import QtQuick

// A panel of exclusive choices: the panel row, then one radio row per
// choice; the chosen value may show an extra view under its row. The
// current value comes from the caller, and every tap is reported back.
Column {
    id: group

    property string icon
    property string title
    property string note
    property color accent: "transparent"
    // [{value, label, subtitle, icon}] in display order.
    property var choices: []
    property var value
    // value -> Component shown under the selected choice.
    property var extras: ({})

    signal changed(var value)

    bottomPadding: 4

    PanelRow {
        icon: group.icon
        title: group.title
        subtitle: group.note
        accent: group.accent
    }

    Repeater {
        model: group.choices

        delegate: Column {
            id: choice

            required property var modelData
            readonly property bool chosen: modelData.value === group.value

            width: group.width

            SettingsChildRow {
                objectName: "radio-" + choice.modelData.value
                label: choice.modelData.label
                subtitle: choice.modelData.subtitle || ""
                icon: choice.modelData.icon || ""
                trailing: Component { SettingsRadioMark { selected: choice.chosen } }
                Accessible.role: Accessible.RadioButton
                Accessible.checked: choice.chosen
                onTapped: group.changed(choice.modelData.value)
            }

            Loader {
                x: 58
                width: parent.width - 58
                active: choice.chosen && group.extras[choice.modelData.value] !== undefined
                sourceComponent: active ? group.extras[choice.modelData.value] : null
            }

            Item {
                visible: choice.chosen && group.extras[choice.modelData.value] !== undefined
                width: 1
                height: 8
            }
        }
    }
}
