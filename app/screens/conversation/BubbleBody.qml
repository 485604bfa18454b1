import QtQuick
import Velkani.Screens

// Placeholder until its engineer builds it.
Item {
    property string contactId
    property string messageId
    property var memberIds: []
    property int albumSize: 0
    property bool mine: false
    // The widest the body may be, from the frame.
    property real maxWidth: 0
    implicitHeight: 0
}
