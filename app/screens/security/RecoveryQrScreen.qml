import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Recovery code": the twelve words locked in a QR code to print, opened
// only by a seven-word code key shown once.
Rectangle {
    id: page

    objectName: "recovery-qr-screen"
    color: Theme.tokens.page

    RecoveryQrController { id: controller }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                english: "Recovery code"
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

            IconOrb { icon: "qr"; diameter: 56 }
            L.Text {
                objectName: "recovery-qr.headline"
                width: parent.width
                english: controller.made ? "Print this, memorise those" : "A code you can print"
                wrapMode: Text.Wrap
                font.pixelSize: 22
                font.weight: Font.ExtraBold
                color: Theme.tokens.ink
            }
            L.Text {
                width: parent.width
                english: controller.made
                    ? "The code holds your twelve recovery words, locked. The seven words below are the CODE KEY \u2014 the only thing that opens it. They are stored nowhere."
                    : "Velkani locks your twelve recovery words inside a QR code, and gives you a seven-word CODE KEY to remember. Neither one is any use without the other."
                wrapMode: Text.Wrap
                lineHeight: 1.4
                font.pixelSize: 14
                color: Theme.tokens.ink2
            }

            // ---- the start view ----
            SurfaceCard {
                visible: !controller.made
                width: parent.width
                padding: 16
                Column {
                    width: parent.width
                    spacing: 10
                    L.Text { english: "Before you start"; font.pixelSize: 15; font.bold: true; color: Theme.tokens.ink }
                    RecoveryPoint { width: parent.width; english: "Your twelve recovery words do not change and keep working exactly as they do today." }
                    RecoveryPoint { width: parent.width; english: "You will get a seven-word CODE KEY. It is not an identity \u2014 it only opens this code. Memorise it; it is shown once." }
                    RecoveryPoint { width: parent.width; english: "Have a printer, or somewhere offline to put the code." }
                }
            }
            SurfaceCard {
                objectName: "recovery-qr.made-before"
                visible: !controller.made && controller.madeBefore
                width: parent.width
                padding: 16
                Column {
                    width: parent.width
                    spacing: 10
                    Row {
                        width: parent.width
                        spacing: 10
                        KitIcon { name: "warning"; size: 20; color: Theme.tokens.warn }
                        L.Text {
                            objectName: "recovery-qr.made-on"
                            width: parent.width - 30
                            english: controller.madeBeforeText
                            untranslated: true
                            wrapMode: Text.Wrap
                            font.pixelSize: 15
                            font.bold: true
                            color: Theme.tokens.ink
                        }
                    }
                    RecoveryPoint { width: parent.width; english: "A new code does NOT cancel the old one. The old code and its seven words keep working \u2014 for good." }
                    RecoveryPoint { width: parent.width; english: "Both open the same twelve recovery words. Making more means MORE copies of your identity in the world, not fewer." }
                    RecoveryPoint { width: parent.width; english: "The only way to retire a code is to destroy the paper you printed it on." }
                }
            }
            GradientButton {
                objectName: "recovery-qr.create"
                visible: !controller.made
                width: parent.width
                icon: "qr"
                label: controller.madeBefore ? "Make ANOTHER code" : "Create my recovery code"
                busy: controller.busy
                enabled: !controller.busy
                onClicked: controller.create(this)
            }

            // ---- the made view ----
            Rectangle {
                visible: controller.made
                anchors.horizontalCenter: parent.horizontalCenter
                width: 240 + 28
                height: width
                radius: 14
                color: "white"
                VelkaniQr {
                    objectName: "recovery-qr.code"
                    anchors.centerIn: parent
                    width: 240
                    height: 240
                    data: controller.code
                    moduleColour: "black"
                }
            }
            Column {
                visible: controller.made
                width: parent.width
                spacing: 6
                GradientText {
                    objectName: "recovery-qr.check"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L.Lang.translate("Code ", L.Lang.revision) + controller.checkCode
                    font.pixelSize: 18
                    font.bold: true
                    font.letterSpacing: 2
                }
                VelkaniButton {
                    objectName: "recovery-code-copy"
                    anchors.horizontalCenter: parent.horizontalCenter
                    kind: "secondary"
                    icon: "copy"
                    label: "Copy the code as text"
                    onClicked: controller.copyCode(this)
                }
                L.Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    english: "Write this on the sheet with the code"
                    font.pixelSize: 12
                    color: Theme.tokens.muted
                }
            }
            SurfaceCard {
                visible: controller.made
                width: parent.width
                padding: 16
                Column {
                    width: parent.width
                    spacing: 10
                    Item {
                        width: parent.width
                        height: 28
                        L.Text {
                            anchors.verticalCenter: parent.verticalCenter
                            english: "Your code key"
                            font.pixelSize: 15
                            font.bold: true
                            color: Theme.tokens.ink
                        }
                        KitIcon {
                            objectName: "recovery-qr.copy-key"
                            visible: controller.revealed
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            name: "copy"
                            size: 22
                            color: Theme.tokens.ink2
                            TapHandler { onTapped: controller.copyKey() }
                        }
                    }
                    Rectangle {
                        objectName: "recovery-qr.reveal"
                        visible: !controller.revealed
                        width: parent.width
                        height: 64
                        radius: 10
                        color: Theme.tokens.surface2
                        L.Text {
                            anchors.centerIn: parent
                            english: "Tap to reveal \u2014 make sure nobody is looking"
                            font.pixelSize: 14
                            color: Theme.tokens.ink2
                        }
                        TapHandler { onTapped: controller.reveal() }
                    }
                    RecoveryWords {
                        objectName: "recovery-qr.key"
                        visible: controller.revealed
                        width: parent.width
                        words: controller.keyWords
                        revealed: true
                        title: "Tap to reveal"
                        subtitle: "Make sure no one is watching"
                    }
                }
            }
            SurfaceCard {
                visible: controller.made
                width: parent.width
                padding: 16
                Column {
                    width: parent.width
                    spacing: 10
                    Row {
                        spacing: 10
                        KitIcon { name: "warning"; size: 20; color: Theme.tokens.warn }
                        L.Text { english: "Read this once"; font.pixelSize: 15; font.bold: true; color: Theme.tokens.ink }
                    }
                    RecoveryPoint { width: parent.width; english: "The code key is shown once and stored nowhere. Forget it and this CODE is scrap \u2014 your twelve recovery words still work." }
                    RecoveryPoint { width: parent.width; english: "Print the code or put it on an offline drive. Not your photo roll, not a cloud note." }
                    RecoveryPoint { width: parent.width; english: "Anyone holding BOTH the code and the code key is you. Keep them apart." }
                    RecoveryPoint { width: parent.width; english: "This is a second door to the same identity, not a new one." }
                }
            }

            Row {
                objectName: "recovery-qr.error"
                visible: controller.error !== ""
                width: parent.width
                spacing: 8
                KitIcon { name: "error"; size: 18; color: Theme.tokens.danger }
                L.Text {
                    width: parent.width - 26
                    english: controller.error
                    untranslated: true
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.tokens.danger
                }
            }
            SecureBadge {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Sealed on this device only"
            }
        }
    }
}
