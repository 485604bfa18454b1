import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// Moving all chats and media phone to phone: choosing the other device,
// then following the transfer of this direction to its end.
Rectangle {
    id: page

    // This device sends its history; else it gets the other's.
    property bool sending: false

    objectName: "transfer-screen"
    color: Theme.tokens.page

    TransferScreenController { id: controller; sending: page.sending }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                english: page.sending ? "Send my chats to my new phone" : "Get my chats from my old phone"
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

            SurfaceCard {
                width: parent.width
                padding: 16
                Column {
                    width: parent.width
                    spacing: 8
                    IconOrb { icon: page.sending ? "phonelink" : "install_mobile"; diameter: 48 }
                    L.Text {
                        english: "Phone to phone, sealed"
                        font.pixelSize: 17
                        font.bold: true
                        color: Theme.tokens.ink
                    }
                    L.Text {
                        width: parent.width
                        english: page.sending
                            ? "Your chats and media travel from this phone to your new one, sealed with your recovery phrase. Nothing is kept on the relay. Keep Velkani open on both phones until it finishes."
                            : "Your chats and media travel from your old phone to this one, sealed with your recovery phrase. Nothing is kept on the relay. Keep Velkani open on both phones until it finishes."
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: Theme.tokens.ink2
                    }
                }
            }

            // Choosing the other device.
            SurfaceCard {
                visible: controller.picking && controller.siblings.length === 0
                width: parent.width
                padding: 16
                Column {
                    width: parent.width
                    spacing: 10
                    L.Text {
                        english: "First, link the other phone"
                        font.pixelSize: 16
                        font.bold: true
                        color: Theme.tokens.ink
                    }
                    L.Text {
                        width: parent.width
                        english: page.sending
                            ? "On your new phone open Velkani and choose “Link to my other device”, then scan its code from Settings → Linked devices here. Come back to this screen once it shows up as a linked device."
                            : "This phone must be linked to your identity first: open Velkani here, choose “Link to my other device”, and scan the code with your old phone. Then come back to this screen."
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: Theme.tokens.ink2
                    }
                    GradientButton {
                        objectName: "transfer.linked-devices"
                        width: parent.width
                        label: "Linked devices"
                        icon: "arrow_forward"
                        onClicked: {
                            controller.refreshDevices()
                            page.StackView.view.push("qrc:/qt/qml/Velkani/Screens/security/DevicesScreen.qml")
                        }
                    }
                }
            }

            L.Text {
                visible: controller.picking && controller.siblings.length > 0
                english: page.sending ? "Send to" : "Get from"
                font.pixelSize: 13
                font.bold: true
                color: Theme.tokens.ink2
            }
            Repeater {
                model: controller.picking ? controller.siblings : []
                delegate: Rectangle {
                    required property var modelData
                    objectName: "transfer.device." + modelData.deviceId
                    width: column.width
                    height: 64
                    radius: 12
                    color: Theme.tokens.surface
                    Row {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        KitIcon {
                            objectName: "transfer.device-icon." + modelData.icon
                            anchors.verticalCenter: parent.verticalCenter
                            name: modelData.icon
                            size: 24
                            color: Theme.tokens.ink
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                text: modelData.label
                                font.pixelSize: 15
                                font.bold: true
                                color: Theme.tokens.ink
                            }
                            L.Text {
                                english: page.sending ? "Send everything on this phone there" : "Ask that device to send everything here"
                                font.pixelSize: 13
                                color: Theme.tokens.ink2
                            }
                        }
                    }
                    MouseArea { anchors.fill: parent; onClicked: controller.pick(modelData.deviceId) }
                }
            }
            L.Text {
                visible: controller.picking && controller.siblings.length > 0
                width: parent.width
                english: "The other phone shows an Accept / Reject card. Both phones need Velkani open and on screen for the whole move. Same Wi-Fi is fastest; anywhere else works too."
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.tokens.ink2
            }

            // Following the transfer.
            Column {
                visible: !controller.picking
                width: parent.width
                spacing: 14
                readonly property color tone: controller.outcome === "failed" ? Theme.tokens.danger : Theme.tokens.brand
                KitIcon {
                    name: controller.outcome === "done" ? "check_circle" : controller.outcome === "failed" ? "error" : "sync"
                    size: 40
                    color: parent.tone
                }
                L.Text {
                    objectName: "transfer.line"
                    width: parent.width
                    untranslated: true
                    english: controller.line
                    wrapMode: Text.Wrap
                    font.pixelSize: 15
                    color: Theme.tokens.ink
                }
                ProgressBar {
                    objectName: "transfer.bar"
                    width: parent.width
                    height: 8
                    from: 0
                    to: 1
                    value: Math.max(0, controller.progress)
                    indeterminate: controller.progress < 0
                    palette.dark: parent.tone
                }
                GradientButton {
                    objectName: "transfer.done"
                    visible: controller.outcome !== "working"
                    width: parent.width
                    label: "Done"
                    onClicked: {
                        controller.finish()
                        if (page.StackView.view && page.StackView.view.depth > 1)
                            page.StackView.view.pop()
                    }
                }
                GradientOutlineButton {
                    objectName: "transfer.cancel"
                    visible: controller.outcome === "working"
                    width: parent.width
                    label: "Cancel"
                    onClicked: controller.cancel()
                }
            }
        }
    }
}
