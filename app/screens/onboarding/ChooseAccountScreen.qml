import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Who is this?": the accounts this installation remembers, each proved on
// this device before it opens, and "Add account".
Rectangle {
    id: screen

    objectName: "choose-account-screen"
    color: Theme.tokens.page

    ChooseAccountController {
        id: controller
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.min(screen.width - 48, 460)
            x: (screen.width - width) / 2
            topPadding: 48
            bottomPadding: 24
            spacing: 14

            VelkaniLogo {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 96
            }
            L.Text {
                objectName: "choose-account.title"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                english: "Who is this?"
                font.pixelSize: 22
                font.weight: Font.ExtraBold
                color: Theme.tokens.ink
            }
            L.Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                untranslated: true
                english: L.Lang.translate("Accounts on this ", L.Lang.revision) + L.Lang.translate("device", L.Lang.revision)
                    + L.Lang.translate(". Pick one and prove it\u2019s you \u2014 on this ", L.Lang.revision)
                    + L.Lang.translate("device", L.Lang.revision)
                    + L.Lang.translate(" only, nothing is sent anywhere.", L.Lang.revision)
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.tokens.ink2
            }
            Column {
                width: parent.width
                spacing: 6
                Repeater {
                    model: controller.accounts
                    delegate: PanelRow {
                        required property var modelData
                        required property int index
                        objectName: "choose-account.row-" + index
                        width: column.width
                        icon: "person"
                        title: modelData.label
                        tappable: !controller.busy
                        onTapped: controller.pick(screen, modelData.slot)
                    }
                }
            }
            GradientButton {
                objectName: "choose-account.add"
                width: parent.width
                buttonHeight: 56
                label: "Add account"
                icon: "arrow_forward"
                busy: controller.busy
                enabled: !controller.busy
                onClicked: controller.add()
            }
        }
    }
}
