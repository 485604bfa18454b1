import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Linked devices": the account's device registry, its recent security
// changes, the devices signed out when this one registered and how
// history reaches a newly linked device. Pull down to refresh.
Rectangle {
    id: page

    objectName: "devices-screen"
    color: Theme.tokens.page

    DevicesScreenController { id: controller }

    // What opens the page refreshes the list; the page fetches nothing itself.
    function refresh() { controller.refresh() }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                english: "Linked devices"
                color: Theme.tokens.ink
                font.pixelSize: 18
                font.bold: true
            }
        }
    }

    Flickable {
        id: list
        objectName: "devices.list"
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentWidth: width
        // One pixel more than the view, so the pull always works.
        contentHeight: Math.max(height + 1, column.implicitHeight)
        clip: true
        onDragEnded: if (contentY < -64) controller.refresh()

        KitSpinner {
            objectName: "devices.refreshing"
            visible: controller.refreshing
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            color: KitTokens.tokens.brand
        }

        Column {
            id: column
            width: Math.min(parent.width - 32, 640)
            x: (parent.width - width) / 2
            topPadding: controller.refreshing ? 44 : 12
            bottomPadding: 24
            spacing: 12

            SurfaceCard {
                width: parent.width
                padding: 16
                Column {
                    width: parent.width
                    spacing: 8
                    Row {
                        spacing: 10
                        IconOrb { icon: "devices"; diameter: 32 }
                        L.Text {
                            anchors.verticalCenter: parent.verticalCenter
                            english: "Your device registry"
                            font.pixelSize: 16
                            font.bold: true
                            color: Theme.tokens.ink
                        }
                    }
                    L.Text {
                        width: parent.width
                        english: "Every device listed here is you, with one identity and one handle. Your :Handles see a single Velkani account, not one per device."
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Theme.tokens.ink2
                    }
                    L.Text {
                        width: parent.width
                        english: "Each record carries a signature by your identity key. Linking does not copy message history by itself, because we cannot read it to move it: Switch phone, Sync my devices or a backup brings it across."
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Theme.tokens.ink2
                    }
                }
            }

            SurfaceCard {
                objectName: "devices.empty"
                visible: controller.devices.length === 0
                width: parent.width
                padding: 16
                L.Text {
                    width: parent.width
                    english: "No device records yet \u2014 this device registers itself the next time it connects to the relay."
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.tokens.ink2
                }
            }

            Repeater {
                model: controller.devices
                delegate: SurfaceCard {
                    id: deviceCard
                    required property var modelData
                    objectName: "devices.card." + modelData.deviceId
                    width: column.width
                    padding: 14

                    Row {
                        width: parent.width
                        spacing: 12
                        IconOrb { icon: deviceCard.modelData.primary ? "smartphone" : "devices"; diameter: 36 }
                        Column {
                            width: parent.width - 36 - 12 - (menu.visible ? menu.width + 12 : 0)
                            spacing: 3
                            Row {
                                width: parent.width
                                spacing: 8
                                L.Text {
                                    objectName: "devices.label"
                                    width: Math.min(implicitWidth, parent.width - (tag.visible ? tag.width + 8 : 0))
                                    untranslated: true
                                    english: deviceCard.modelData.label
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pixelSize: 15
                                    font.bold: true
                                    color: Theme.tokens.ink
                                }
                                LabelChip {
                                    id: tag
                                    objectName: "devices.this-device"
                                    visible: deviceCard.modelData.thisDevice
                                    label: "This device"
                                }
                            }
                            L.Text {
                                width: parent.width
                                untranslated: true
                                english: (deviceCard.modelData.primary ? L.Lang.translate("Primary", L.Lang.revision)
                                    : L.Lang.translate("Linked", L.Lang.revision)) + " \u00b7 id " + deviceCard.modelData.deviceId
                                font.family: "monospace"
                                font.pixelSize: 12
                                elide: Text.ElideRight
                                color: Theme.tokens.ink2
                            }
                            L.Text {
                                objectName: "devices.times"
                                visible: deviceCard.modelData.times !== ""
                                width: parent.width
                                untranslated: true
                                english: deviceCard.modelData.times
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: Theme.tokens.ink2
                            }
                            L.Text {
                                objectName: "devices.blocked"
                                visible: deviceCard.modelData.blocked
                                english: "Blocked \u00b7 erasing itself"
                                font.pixelSize: 12
                                color: Theme.tokens.danger
                            }
                        }
                        KitTextButton {
                            id: menu
                            objectName: "devices.menu." + deviceCard.modelData.deviceId
                            visible: deviceCard.modelData.actions
                            label: "\u22ee"
                            onClicked: controller.openActions(page, deviceCard.modelData.deviceId, deviceCard.modelData.label)
                        }
                    }
                }
            }

            L.Text {
                visible: controller.noticeLines.length > 0
                english: "Recent account changes"
                font.pixelSize: 15
                font.bold: true
                color: Theme.tokens.ink
            }
            Repeater {
                model: controller.noticeLines
                delegate: L.Text {
                    required property string modelData
                    objectName: "devices.notice"
                    width: column.width
                    untranslated: true
                    english: modelData
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.tokens.ink2
                }
            }

            SurfaceCard {
                objectName: "devices.signed-out"
                visible: controller.signedOutTitle !== ""
                width: parent.width
                padding: 14
                Column {
                    width: parent.width
                    spacing: 6
                    Row {
                        spacing: 8
                        KitIcon { name: "warning"; size: 20; color: Theme.tokens.warn }
                        L.Text {
                            objectName: "devices.signed-out.title"
                            untranslated: true
                            english: controller.signedOutTitle
                            font.pixelSize: 14
                            font.bold: true
                            color: Theme.tokens.ink
                        }
                    }
                    L.Text {
                        width: parent.width
                        english: "This device needed a slot, so the one used longest ago gave up its place. If that was a device you still use, open Velkani on it and it will register again."
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Theme.tokens.ink2
                    }
                }
            }

            SurfaceCard {
                width: parent.width
                padding: 16
                Column {
                    width: parent.width
                    spacing: 8
                    L.Text {
                        english: "What comes across, and how"
                        font.pixelSize: 15
                        font.bold: true
                        color: Theme.tokens.ink
                    }
                    L.Text {
                        objectName: "devices.info"
                        width: parent.width
                        english: "Linking moves your identity. Your history follows in one of three ways:\n\n\u2022 Switch phone (Settings \u2192 Back-Up & Storage) sends everything straight from the old phone to the new one \u2014 chats, photos, files, voice notes, call recordings, transcripts and your profile pictures.\n\n\u2022 Sync my devices (Settings \u2192 Back-Up & Storage) gives two devices you keep using each what the other is missing \u2014 chats, photos, files and call recordings \u2014 and never brings back what one of them deleted.\n\n\u2022 Or restore a backup on the new phone (Settings \u2192 Back-Up & Storage \u2192 Back-up & Restore). A backup holds your chats and their media, sealed with your 12 words, wherever you keep it: Velkani Cloud, iCloud Drive, Google Drive, your own server, a folder or email (by email, chats only when the media would make it too large). Media that was already delivered has left the relay and cannot be fetched from it again.\n\nBefore you link, on the OLD phone: tap Back up now (Settings \u2192 Back-Up & Storage \u2192 Back-up & Restore) and let it finish once, or run Switch phone after linking. Switch phone also brings your profile pictures across."
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Theme.tokens.ink2
                    }
                }
            }
        }
    }
}
