import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The account's twelve words, hidden until tapped, and the promise that
// they were written down; "Done" stops the nudges to save them.
Rectangle {
    id: page

    objectName: "recovery-phrase-screen"
    color: Theme.tokens.page

    RecoveryPhraseController {
        id: controller
        onFinished: if (page.StackView.view) page.StackView.view.pop()
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        color: "transparent"
        title: Component {
            Text {
                text: L.Lang.keyed("recovery_title", L.Lang.revision)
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
            topPadding: 12
            bottomPadding: 24
            spacing: 16

            Text {
                width: parent.width
                text: L.Lang.keyed("recovery_headline", L.Lang.revision)
                wrapMode: Text.Wrap
                font.pixelSize: 22
                font.weight: Font.ExtraBold
                color: Theme.tokens.ink
            }
            L.Text {
                width: parent.width
                english: "Because we hold no phone number or email, we can\u2019t reset your account for you. Write these down and keep them somewhere safe and offline. Anyone with them can restore your identity."
                wrapMode: Text.Wrap
                lineHeight: 1.4
                font.pixelSize: 14
                color: Theme.tokens.ink2
            }
            RecoveryWords {
                width: parent.width
                words: controller.words
                revealed: controller.revealed
                revealAction: (() => controller.reveal())
                title: L.Lang.keyed("recovery_reveal", L.Lang.revision)
                subtitle: L.Lang.keyed("recovery_watch", L.Lang.revision)
            }
            Row {
                id: tick
                objectName: "phrase-saved"
                spacing: 10
                opacity: controller.revealed ? 1 : 0.45
                Rectangle {
                    width: 22
                    height: 22
                    radius: 6
                    color: controller.saved ? Theme.tokens.brand : "transparent"
                    border.width: controller.saved ? 0 : 2
                    border.color: Theme.tokens.muted
                    Behavior on color { ColorAnimation { duration: 240 } }
                    KitIcon {
                        anchors.centerIn: parent
                        visible: controller.saved
                        name: "check"
                        size: 16
                        color: Theme.tokens.onBrand
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L.Lang.keyed("recovery_saved", L.Lang.revision)
                    font.pixelSize: 14
                    font.bold: controller.saved
                    color: Theme.tokens.green
                }
                TapHandler { onTapped: controller.toggleSaved() }
            }
            VelkaniButtonBar {
                width: parent.width
                VelkaniButton {
                    objectName: "phrase-done"
                    icon: "check"
                    label: "Done"
                    enabled: controller.saved
                    onClicked: controller.done()
                }
                VelkaniButton {
                    objectName: "phrase-qr"
                    kind: "secondary"
                    icon: "qr"
                    label: "Also make a printable code"
                    onClicked: page.StackView.view.push(qrPage)
                }
            }
        }
    }

    Component {
        id: qrPage
        RecoveryQrScreen {}
    }
}
