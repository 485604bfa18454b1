import QtQuick

// Placeholder root until the app's shell and first-screen choice exist.
Rectangle {
    id: root
    objectName: "root"
    color: "#101418"

    Text {
        objectName: "root.title"
        anchors.centerIn: parent
        text: "Velkani"
        color: "#e8eef2"
        font.pixelSize: 32
    }
}
