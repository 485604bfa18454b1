import QtQuick
import QtQuick.Layouts
import Velkani.Screens

// The attach row under the input row: its icons spread evenly across the
// width, each tap asking the composer for that attachment.
RowLayout {
    id: row

    property ComposerController composer

    objectName: "composer-attach-row"
    spacing: 0

    Repeater {
        model: row.composer ? row.composer.attachEntries : []
        Item {
            required property var modelData
            Layout.fillWidth: true
            implicitHeight: 34
            ComposerRoundButton {
                objectName: "attach-" + modelData.key
                anchors.centerIn: parent
                icon: modelData.icon
                english: modelData.label
                onTapped: row.composer.attach(modelData.key)
            }
        }
    }
}
