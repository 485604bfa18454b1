import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The chats of one circle: search, pick and "Save". Leaving without saving
// drops the picks. A circle that is gone shows only that.
Rectangle {
    id: page

    property string circleId
    readonly property alias controller: controller

    objectName: "circle-members"
    color: Theme.tokens.page

    CircleMembersController {
        id: controller
        circleId: page.circleId
        onSaved: {
            const view = page.StackView.view
            if (view)
                view.pop()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VelkaniAppBar {
            Layout.fillWidth: true
            navigator: page.StackView.view
            title: Component {
                L.Text {
                    objectName: "circle-members-title"
                    english: controller.title
                    untranslated: true
                    color: Theme.tokens.ink
                    font.pixelSize: 18
                    font.weight: Font.ExtraBold
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !controller.exists

            L.Text {
                objectName: "circle-members-gone"
                anchors.centerIn: parent
                english: "This circle no longer exists."
                font.pixelSize: 14
                color: Theme.tokens.muted
            }
        }

        VelkaniSearchField {
            objectName: "circle-members-search"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 10
            visible: controller.exists
            hint: "Search :Handles and groups"
            onEdited: text => controller.searchText = text
        }

        L.Text {
            objectName: "circle-members-picked"
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            visible: controller.exists
            english: controller.pickedLine
            untranslated: true
            font.pixelSize: Math.round(12.5)
            color: Theme.tokens.muted
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: controller.exists

            L.Text {
                objectName: "circle-members-none"
                anchors { left: parent.left; right: parent.right; margins: 24; verticalCenter: parent.verticalCenter }
                visible: controller.candidateCount === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                english: "Add a :Handle or make a group first — then put them in circles here."
                font.pixelSize: 14
                color: Theme.tokens.muted
            }

            ListView {
                id: list
                objectName: "circle-members-list"
                anchors { fill: parent; leftMargin: 16; rightMargin: 16 }
                visible: controller.candidateCount > 0
                clip: true
                model: controller.rows
                delegate: Item {
                    id: row
                    required property var modelData
                    objectName: "circle-member-" + modelData.contactId
                    width: ListView.view.width
                    implicitHeight: 42 + 2 * 10

                    InitialsAvatar {
                        id: avatar
                        x: 6
                        anchors.verticalCenter: parent.verticalCenter
                        size: 42
                        name: row.modelData.initials
                        group: row.modelData.group
                        avatarPath: row.modelData.avatarPath
                        accountId: row.modelData.accountId
                    }

                    Column {
                        anchors { left: avatar.right; leftMargin: 14; right: tick.left; rightMargin: 14
                            verticalCenter: parent.verticalCenter }
                        spacing: 2

                        L.Text {
                            width: parent.width
                            english: row.modelData.display
                            untranslated: true
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            font.pixelSize: Math.round(15.5)
                            font.weight: Font.DemiBold
                            color: Theme.tokens.ink
                        }
                        L.Text {
                            objectName: "circle-member-note-" + row.modelData.contactId
                            width: parent.width
                            visible: row.modelData.note !== ""
                            english: row.modelData.note
                            untranslated: true
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: Theme.tokens.muted
                        }
                    }

                    CircleTick {
                        id: tick
                        objectName: "circle-member-tick-" + row.modelData.contactId
                        anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
                        picked: row.modelData.picked
                    }

                    TapHandler {
                        onTapped: controller.toggle(row.modelData.contactId)
                    }
                }
            }
        }

        GradientButton {
            objectName: "circle-members-save"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 6
            Layout.bottomMargin: 14
            visible: controller.exists
            label: "Save"
            icon: "check"
            buttonHeight: 56
            busy: controller.saving
            onClicked: controller.save()
        }
    }
}
