import QtQuick
import QtQuick.Layouts
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// "Share :Handles": the connections that may go on a card, searched and
// picked; "Share" closes with true, the close button with nothing.
DesktopRoute {
    id: route

    property ContactCardPicker picker

    ChromeSurface {
        objectName: "contact-card-sheet"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: Math.min(460, route.width - 32)
        height: Math.round(route.height * 0.92)

        ColumnLayout {
            anchors.fill: parent
            anchors.bottomMargin: 14
            spacing: 8

            SheetTitleBar {
                Layout.fillWidth: true
                closeHandler: () => route.finish(undefined)
                titleRow: Component {
                    Row {
                        spacing: 8
                        GradientIcon { anchors.verticalCenter: parent.verticalCenter; name: "person_add"; size: 20 }
                        L.Text {
                            anchors.verticalCenter: parent.verticalCenter
                            english: "Share :Handles"
                            color: KitTokens.tokens.ink
                            font.pixelSize: 16
                            font.weight: Font.ExtraBold
                        }
                    }
                }
            }
            L.Text {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                english: "Sends their handle and Velkani ID — nothing else exists to send."
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: KitTokens.tokens.muted
                font.pixelSize: 13
            }
            VelkaniSearchField {
                objectName: "contact-card-search"
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                hint: "Search :Handles"
                onEdited: text => route.picker.searchText = text
            }
            ListView {
                objectName: "contact-card-list"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: route.picker ? route.picker.rows : []
                delegate: Item {
                    id: row
                    required property var modelData
                    objectName: "contact-card-" + modelData.contactId
                    width: ListView.view.width
                    implicitHeight: 60

                    InitialsAvatar {
                        id: avatar
                        x: 20
                        anchors.verticalCenter: parent.verticalCenter
                        size: 40
                        name: row.modelData.initials
                        avatarPath: row.modelData.avatarPath
                        accountId: row.modelData.accountId
                    }
                    Column {
                        anchors { left: avatar.right; leftMargin: 12; right: mark.left; rightMargin: 12
                            verticalCenter: parent.verticalCenter }
                        spacing: 2
                        L.Text {
                            width: parent.width
                            english: row.modelData.display
                            untranslated: true
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            color: KitTokens.tokens.ink
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                        }
                        L.Text {
                            width: parent.width
                            english: row.modelData.handle
                            untranslated: true
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            color: KitTokens.tokens.muted
                            font.pixelSize: 12
                        }
                    }
                    CardIcon {
                        id: mark
                        objectName: "contact-card-mark-" + row.modelData.contactId
                        readonly property bool picked: row.modelData.picked
                        anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                        size: 24
                        name: picked ? "check_circle" : "radio_unchecked"
                        color: picked ? KitTokens.tokens.brand : KitTokens.tokens.muted
                    }
                    TapHandler { onTapped: route.picker.toggle(row.modelData.contactId) }
                }
            }
            VelkaniButton {
                objectName: "contact-card-share"
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                label: route.picker ? route.picker.shareLabel : "Share"
                enabled: route.picker && route.picker.canShare
                onClicked: route.finish(true)
            }
        }
    }
}
