import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit
import Velkani.Screens

// Pushed by name with the group's `contactId`: leaves the navigator at
// once and asks there which Echo the whole group attunes to, so the
// question and its notice outlive this page.
Item {
    id: page

    property alias contactId: controller.contactId

    objectName: "group-echo-picker"

    GroupInfoController {
        id: controller
    }

    StackView.onActivated: {
        const view = page.StackView.view
        controller.attune(view)
        if (view && view.currentItem === page)
            view.pop()
    }
}
