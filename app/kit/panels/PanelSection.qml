import QtQuick

// A column of panels, padded 12 px above and below unless told otherwise.
Item {
    id: section

    default property alias content: column.data
    property real padding: 12

    implicitHeight: column.implicitHeight + 2 * padding

    Column {
        id: column
        y: section.padding
        width: section.width
        spacing: 12
    }
}
