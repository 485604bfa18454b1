import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// Bringing two of the user's devices to the same history: a linked device
// or a code on the same network, then the shown run to its end. Leaving
// the screen does not stop a run.
Rectangle {
    id: page

    objectName: "device-sync-screen"
    color: Theme.tokens.page

    DeviceSyncController { id: controller }

    // Asks for a pasted code; a blank one starts nothing.
    function pasteCode() {
        const route = Sheets.showModal(page, pasteSheet)
        if (route)
            route.finished.connect(text => {
                if (typeof text === "string")
                    controller.join(text)
            })
    }

    Component {
        id: pasteSheet
        Item {
            id: sheet
            objectName: "sync-paste-sheet"
            width: parent ? parent.width : 0
            implicitHeight: pasteColumn.implicitHeight + 48
            Column {
                id: pasteColumn
                x: 24
                y: 24
                width: sheet.width - 48
                spacing: 14
                L.Text {
                    english: "Paste a sync code"
                    font.pixelSize: 20
                    font.bold: true
                    color: Theme.tokens.ink
                }
                L.Text {
                    width: parent.width
                    english: "On your other device tap “Copy code” under its sync code, then paste it here."
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: Theme.tokens.ink2
                }
                TextField {
                    id: field
                    objectName: "sync-paste.field"
                    width: parent.width
                    focus: true
                    placeholderText: "velkani-sync:…"
                    Component.onCompleted: forceActiveFocus()
                }
                GradientButton {
                    objectName: "sync-paste.sync"
                    width: parent.width
                    label: "Sync"
                    onClicked: KitScopes.routeOf(sheet).finish(field.text)
                }
                GradientOutlineButton {
                    objectName: "sync-paste.cancel"
                    width: parent.width
                    label: "Cancel"
                    onClicked: KitScopes.routeOf(sheet).finish(undefined)
                }
            }
        }
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                english: "Sync my devices"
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
                    IconOrb { icon: "sync"; diameter: 48 }
                    L.Text {
                        english: "Each device gets what it is missing"
                        font.pixelSize: 17
                        font.bold: true
                        color: Theme.tokens.ink
                    }
                    L.Text {
                        width: parent.width
                        english: "Your two devices compare what they hold and send each other only what the other lacks: chats, their photos and files, and call recordings. A message you deleted on one device is not brought back to it. Everything travels device to device, sealed with your recovery phrase."
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: Theme.tokens.ink2
                    }
                }
            }

            // The choices.
            Column {
                visible: !controller.following
                width: parent.width
                spacing: 12
                L.Text {
                    english: "With a linked device"
                    font.pixelSize: 13
                    font.bold: true
                    color: Theme.tokens.ink2
                }
                ListPanel {
                    visible: controller.siblings.length > 0
                    width: parent.width
                    Repeater {
                        model: controller.following ? [] : controller.siblings
                        delegate: PanelRow {
                            required property var modelData
                            objectName: "sync.device." + modelData.deviceId
                            width: parent ? parent.width : 0
                            icon: modelData.icon
                            title: modelData.label
                            subtitle: L.Lang.translate("Sync now", L.Lang.revision)
                            tappable: true
                            onTapped: controller.syncWith(modelData.deviceId, modelData.inviteLabel)
                        }
                    }
                }
                SurfaceCard {
                    visible: controller.siblings.length === 0
                    width: parent.width
                    padding: 16
                    Column {
                        width: parent.width
                        spacing: 10
                        L.Text {
                            english: "No other device is linked yet"
                            font.pixelSize: 16
                            font.bold: true
                            color: Theme.tokens.ink
                        }
                        L.Text {
                            width: parent.width
                            english: "Link your other device to this identity first, or use a sync code below on the same Wi-Fi."
                            wrapMode: Text.Wrap
                            font.pixelSize: 14
                            color: Theme.tokens.ink2
                        }
                        GradientButton {
                            objectName: "sync.linked-devices"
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
                    english: "On the same Wi-Fi, with no server"
                    font.pixelSize: 13
                    font.bold: true
                    color: Theme.tokens.ink2
                }
                ListPanel {
                    width: parent.width
                    PanelRow {
                        objectName: "sync.show-code"
                        width: parent ? parent.width : 0
                        icon: "qr"
                        title: L.Lang.translate("Show a sync code", L.Lang.revision)
                        subtitle: L.Lang.translate("Your other device scans it", L.Lang.revision)
                        tappable: true
                        onTapped: controller.showCode()
                    }
                    PanelRow {
                        objectName: "sync.paste-code"
                        width: parent ? parent.width : 0
                        icon: "qr_scanner"
                        title: L.Lang.translate("Paste a sync code", L.Lang.revision)
                        subtitle: L.Lang.translate("The code your other device is showing", L.Lang.revision)
                        tappable: true
                        onTapped: page.pasteCode()
                    }
                }
                L.Text {
                    width: parent.width
                    english: "Keep Velkani open on both devices until it finishes. Notebooks, saved notes and view-once messages stay on the device they are on."
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.tokens.ink2
                }
            }

            // The shown run.
            Column {
                visible: controller.following
                width: parent.width
                spacing: 14
                readonly property color tone: controller.outcome === "failed" ? Theme.tokens.danger : Theme.tokens.brand
                Row {
                    width: parent.width
                    spacing: 12
                    KitIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: controller.outcome === "done" ? "check_circle" : controller.outcome === "failed" ? "error" : "sync"
                        size: 32
                        color: parent.parent.tone
                    }
                    L.Text {
                        objectName: "sync.line"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 44
                        untranslated: true
                        english: controller.line
                        wrapMode: Text.Wrap
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.tokens.ink
                    }
                }
                Rectangle {
                    visible: controller.code !== ""
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 244
                    height: 244
                    radius: 16
                    color: "white"
                    VelkaniQr {
                        objectName: "sync.qr"
                        anchors.centerIn: parent
                        width: 220
                        height: 220
                        data: controller.code
                    }
                }
                GradientOutlineButton {
                    objectName: "sync.copy-code"
                    visible: controller.code !== ""
                    width: parent.width
                    label: "Copy code"
                    icon: "copy"
                    onClicked: {
                        controller.copyCode()
                        NoticeSlot.show(page, "Copied. Paste it on your other device.", "success")
                    }
                }
                L.Text {
                    visible: controller.code !== ""
                    width: parent.width
                    english: "Both devices must be on the same Wi-Fi (or one on the other’s hotspot). The code works once, and only for a device of this identity."
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.tokens.ink2
                }
                ProgressBar {
                    objectName: "sync.bar"
                    visible: controller.code === ""
                    width: parent.width
                    height: 8
                    from: 0
                    to: 1
                    value: Math.max(0, controller.progress)
                    indeterminate: controller.progress < 0
                    palette.dark: parent.tone
                }
                GradientButton {
                    objectName: "sync.done"
                    visible: controller.outcome !== "working"
                    width: parent.width
                    label: "Done"
                    onClicked: controller.finish()
                }
                GradientOutlineButton {
                    objectName: "sync.cancel"
                    visible: controller.outcome === "working"
                    width: parent.width
                    label: "Cancel"
                    onClicked: controller.cancel()
                }
            }
        }
    }
}
