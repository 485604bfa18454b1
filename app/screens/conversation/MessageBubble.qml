import QtQuick
import Velkani.Screens

// Placeholder until its engineer builds it.
Item {
    property ConversationController controller
    property string kind
    property string messageId
    property var memberIds: []
    property int albumSize: 0
    property bool highlighted: false
    property bool searchHit: false
    width: ListView.view ? ListView.view.width : 0
    implicitHeight: 40
    Text { text: parent.messageId }
}
