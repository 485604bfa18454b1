import QtQuick

// A choice row ending in the on/off badge; a tap asks for the opposite value.
SettingsChildRow {
    id: row

    property bool value: false

    signal changed(bool value)

    verticalPadding: 2
    trailing: Component { OnOffBadge { on: row.value } }
    Accessible.role: Accessible.CheckBox
    Accessible.checked: value
    onTapped: row.changed(!row.value)
}
