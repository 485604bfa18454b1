import QtQuick
import Velkani.Screens

// Accept, Delete and Block for one request, wrapping when short of room.
// None asks first.
Flow {
    id: actions

    property string contactId

    width: parent ? parent.width : implicitWidth
    spacing: 8

    RequestAction {
        objectName: "request-accept-" + actions.contactId
        icon: "check"
        label: "Accept"
        primary: true
        onTapped: ChatRequestActions.accept(actions.contactId)
    }
    RequestAction {
        objectName: "request-delete-" + actions.contactId
        icon: "delete"
        label: "Delete"
        onTapped: ChatRequestActions.remove(actions.contactId)
    }
    RequestAction {
        objectName: "request-block-" + actions.contactId
        icon: "block"
        label: "Block"
        onTapped: ChatRequestActions.block(actions.contactId)
    }
}
