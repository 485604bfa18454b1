import QtQuick

// A panel of independent switches addressed by key: the panel row, then one
// toggle row per key, keyed "toggle-<key>". Values come from the caller; a
// tap reports the key and the opposite of the value the row was built with.
Column {
    id: group

    property string icon
    property string title
    property string note
    property color accent: "transparent"
    // [{key, label, icon}] in display order.
    property var toggles: []
    // key -> bool
    property var values: ({})

    signal changed(string key, bool value)

    bottomPadding: 4

    PanelRow {
        icon: group.icon
        title: group.title
        subtitle: group.note
        accent: group.accent
    }

    Repeater {
        model: group.toggles

        delegate: SettingsToggleRow {
            required property var modelData
            objectName: "toggle-" + modelData.key
            width: group.width
            value: group.values[modelData.key] === true
            label: modelData.label
            icon: modelData.icon || ""
            onChanged: v => group.changed(modelData.key, v)
        }
    }
}
