import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Verify safety number": the number both people compare on a channel they
// trust, and the verified mark once it matches.
Rectangle {
    id: page

    // The conversation whose contact is verified.
    property string contactId

    objectName: "safety-number-screen"
    color: Theme.tokens.page

    SafetyNumberController {
        id: controller
        contactId: page.contactId
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                english: "Verify safety number"
                color: Theme.tokens.ink
                font.pixelSize: 18
                font.bold: true
            }
        }
    }

    Flickable {
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentWidth: width
        contentHeight: column.implicitHeight
        interactive: contentHeight > height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.min(parent.width - 40, 560)
            x: (parent.width - width) / 2
            topPadding: 16
            bottomPadding: 24
            spacing: 16

            IconOrb {
                objectName: "safety.badge"
                anchors.horizontalCenter: parent.horizontalCenter
                icon: controller.verified ? "verified_user" : "shield"
                diameter: 72
            }
            L.Text {
                anchors.horizontalCenter: parent.horizontalCenter
                english: controller.name
                untranslated: true
                font.pixelSize: 20
                font.bold: true
                color: Theme.tokens.ink
            }
            L.Text {
                objectName: "safety.explanation"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                english: controller.verified ? "You marked this conversation verified."
                    : "Compare this number with your :Handle on a channel you both trust \u2014 in person, or a call you recognise. If it matches on both phones, no one is in the middle."
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.tokens.ink2
            }
            Item {
                visible: controller.computing
                width: parent.width
                height: 120
                KitSpinner {
                    objectName: "safety.computing"
                    anchors.centerIn: parent
                    color: KitTokens.tokens.brand
                }
            }
            SurfaceCard {
                objectName: "safety.number-card"
                visible: !controller.computing && controller.number !== ""
                width: parent.width
                padding: 18
                // The accent tint and its outline once the contact is verified.
                outlined: controller.verified
                fill: controller.verified ? Qt.rgba(Theme.tokens.accent.r, Theme.tokens.accent.g, Theme.tokens.accent.b, 0.14)
                    : "transparent"
                TextEdit {
                    objectName: "safety.number"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: controller.number
                    readOnly: true
                    selectByMouse: true
                    font.family: "monospace"
                    font.pixelSize: 20
                    font.letterSpacing: 2
                    color: Theme.tokens.ink
                }
            }
            SurfaceCard {
                objectName: "safety.no-number"
                visible: !controller.computing && controller.number === ""
                width: parent.width
                padding: 18
                Row {
                    width: parent.width
                    spacing: 12
                    KitIcon { name: "schedule"; size: 22; color: Theme.tokens.ink2 }
                    L.Text {
                        width: parent.width - 34
                        english: "The safety number appears once Velkani has their identity key \u2014 connect to the internet and open this screen again."
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: Theme.tokens.ink2
                    }
                }
            }
            GradientOutlineButton {
                objectName: "safety.clear"
                visible: controller.number !== "" && controller.verified
                width: parent.width
                icon: "close"
                label: "Clear verification"
                onClicked: controller.setVerified(false)
            }
            GradientButton {
                objectName: "safety.mark"
                visible: controller.number !== "" && !controller.verified
                width: parent.width
                icon: "check"
                label: "Mark as verified"
                onClicked: controller.setVerified(true)
            }
        }
    }
}
