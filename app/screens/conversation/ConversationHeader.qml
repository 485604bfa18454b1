import QtQuick
import Velkani.Screens

// Placeholder until its engineer builds it.
Item {
    property ConversationController controller
    implicitHeight: 0
}
