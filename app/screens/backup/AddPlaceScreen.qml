import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The kinds of place a backup can go to on this computer, in four
// sections; picking one replaces this page with that kind's set-up page.
Rectangle {
    id: page

    objectName: "add-place-page"
    color: Theme.tokens.page

    AddPlaceController {
        id: controller
    }

    function go(kind, initial) {
        if (page.StackView.view)
            page.StackView.view.replace(Qt.resolvedUrl("PlaceSetupScreen.qml"), { kind: kind, initial: initial || {} })
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VelkaniAppBar {
            Layout.fillWidth: true
            navigator: page.StackView.view
            title: Component {
                L.Text {
                    english: "Add a place"
                    color: Theme.tokens.ink
                    font.pixelSize: 18
                    font.weight: Font.ExtraBold
                }
            }
        }

        Flickable {
            objectName: "add-place"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: body.implicitHeight
            clip: true

            Column {
                id: body
                x: 20
                width: parent.width - 40
                bottomPadding: 24

                BackupLabel { english: "VELKANI" }
                ListPanel {
                    width: parent.width
                    PanelRow {
                        objectName: "add-cloud"
                        visible: controller.cloudOffered
                        icon: "cloud_done"
                        title: controller.cloudTitle
                        subtitle: "Our own storage in your region, not a relay. Kept under a name that is not linked to your account; we cannot open it."
                        tappable: true
                        onTapped: page.go("cloud")
                    }
                }

                BackupLabel { english: "ON THIS COMPUTER" }
                ListPanel {
                    width: parent.width
                    Repeater {
                        model: controller.synced
                        delegate: PanelRow {
                            required property var modelData
                            objectName: "add-" + modelData.kind + "-" + modelData.path
                            icon: modelData.icon
                            title: modelData.label
                            subtitle: L.Lang.translate("The folder its own app keeps in step with the cloud: ", L.Lang.revision) + modelData.path
                            tappable: true
                            onTapped: page.go(modelData.kind, { path: modelData.path, label: modelData.label })
                        }
                    }
                    PanelRow {
                        objectName: "add-folder"
                        icon: "folder"
                        title: L.Lang.translate("A folder on this ", L.Lang.revision) + L.Lang.translate("device", L.Lang.revision)
                        subtitle: "A folder you choose: a memory card, a USB drive, any synced folder"
                        tappable: true
                        onTapped: page.go("folder")
                    }
                }

                BackupLabel { english: "YOUR OWN SERVER" }
                ListPanel {
                    width: parent.width
                    Repeater {
                        model: [
                            { kind: "sftp", title: "SFTP", subtitle: "Any Linux server or NAS with SSH" },
                            { kind: "webdav", title: "WebDAV", subtitle: "Nextcloud, ownCloud, Synology, QNAP and most NAS boxes" },
                            { kind: "s3", title: "S3-compatible storage", subtitle: "AWS S3, Backblaze B2, Cloudflare R2, Wasabi, MinIO" },
                            { kind: "ftp", title: "FTPS / FTP", subtitle: "An FTP server, over TLS when it offers it" }
                        ]
                        delegate: PanelRow {
                            required property var modelData
                            objectName: "add-" + modelData.kind
                            icon: "dns"
                            title: modelData.title
                            subtitle: modelData.subtitle
                            tappable: true
                            onTapped: page.go(modelData.kind)
                        }
                    }
                }

                BackupLabel { english: "EMAIL" }
                ListPanel {
                    width: parent.width
                    PanelRow {
                        objectName: "add-email"
                        icon: "mail_outline"
                        accent: Theme.tokens.warn
                        title: "Email, on a schedule"
                        subtitle: "Sent through your own mail account. Up to 18 MB a message; above that, the chats go without their media."
                        tappable: true
                        onTapped: page.go("email")
                    }
                }
            }
        }
    }
}
