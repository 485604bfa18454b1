import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The on-device event log, newest first, with the relay's traffic since the
// start and a probe of the relay's round trip. The rows are made only as
// they scroll into view, so the log's 3,000 events stay cheap to open.
Rectangle {
    id: screen

    objectName: "diagnostics-screen"
    color: Theme.tokens.page

    DiagnosticsController { id: diag }

    function toneColour(tone) {
        return tone === "brand" ? Theme.tokens.brand
            : tone === "green" ? Theme.tokens.green
            : tone === "magenta" ? Theme.tokens.magenta
            : tone === "amber" ? "#F5A623"
            : tone === "danger" ? Theme.tokens.danger
            : Theme.tokens.muted
    }

    component InfoCard: Rectangle {
        id: infoCard
        property string icon
        property string text
        property Component trailing
        default property alias lines: extra.data
        width: parent ? parent.width : 0
        implicitHeight: Math.max(infoIcon.height, infoText.implicitHeight + extra.height, tail.height) + 24
        radius: 14
        color: Theme.tokens.surface
        border.width: 1
        border.color: Theme.tokens.border
        KitIcon {
            id: infoIcon
            x: 14
            y: 12
            name: infoCard.icon
            size: 22
            color: Theme.tokens.brand
        }
        L.Text {
            id: infoText
            x: 48
            y: 12
            width: parent.width - x - 14 - (tail.active ? tail.width + 10 : 0)
            visible: infoCard.text !== ""
            english: infoCard.text
            wrapMode: Text.Wrap
            color: Theme.tokens.ink2
            font.pixelSize: 13
        }
        Column {
            id: extra
            x: 48
            y: 12 + (infoCard.text !== "" ? infoText.implicitHeight : 0)
            width: parent.width - x - 14
        }
        Loader {
            id: tail
            active: infoCard.trailing !== null
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            sourceComponent: infoCard.trailing
        }
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: screen.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                english: "Diagnostics"
                color: Theme.tokens.ink
                font.pixelSize: 18
                font.bold: true
            }
        }
    }

    ListView {
        id: list
        objectName: "diagnostics.list"
        anchors { top: bar.bottom; bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
        width: Math.min(parent.width - 32, 640)
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        model: diag.events
        // Kept few beyond the view, so a long log costs what a short one does.
        cacheBuffer: 200
        header: Column {
            width: list.width
            spacing: 12
            topPadding: 16
            bottomPadding: 8

            InfoCard {
                objectName: "diagnostics.privacy"
                icon: "shield"
                text: "A local record of app actions \u2014 no message content, no keys, no names or numbers. Stays on this device until you choose to share it."
            }
            InfoCard {
                objectName: "diagnostics.net"
                icon: "dns"
                text: diag.netText
                trailing: diag.probing ? probeSpinner : probeButton
            }
            InfoCard {
                id: meter
                objectName: "diag-net-meter"
                icon: "sync"
                Repeater {
                    model: diag.meterLines
                    L.Text {
                        required property string modelData
                        width: meter.width - 62
                        english: modelData
                        untranslated: true
                        wrapMode: Text.Wrap
                        color: Theme.tokens.ink2
                        font.pixelSize: 13
                    }
                }
            }
            Row {
                spacing: 10
                VelkaniButton {
                    objectName: "diagnostics.copy"
                    label: "Copy"
                    icon: "copy"
                    enabled: diag.count > 0
                    onClicked: diag.copy(screen)
                }
                VelkaniButton {
                    objectName: "diagnostics.share"
                    kind: "secondary"
                    label: "Share"
                    icon: "share"
                    enabled: diag.count > 0
                    onClicked: diag.share(screen)
                }
                VelkaniButton {
                    objectName: "diagnostics.clear"
                    kind: "secondary"
                    label: "Clear"
                    icon: "delete"
                    enabled: diag.count > 0
                    onClicked: diag.clear(screen)
                }
            }
            L.Text {
                objectName: "diagnostics.count"
                english: diag.count + L.Lang.translate(" events", L.Lang.revision)
                untranslated: true
                color: Theme.tokens.muted
                font.pixelSize: 13
                font.bold: true
            }
            L.Text {
                objectName: "diagnostics.empty"
                visible: diag.count === 0
                width: parent.width
                topPadding: 64
                horizontalAlignment: Text.AlignHCenter
                english: "No events recorded yet."
                color: Theme.tokens.muted
                font.pixelSize: 14
            }
        }
        delegate: Item {
            id: row
            required property int index
            required property string action
            required property string category
            required property string tone
            required property string dataText
            required property string time
            readonly property color colour: screen.toneColour(tone)

            objectName: "diagnostics.event"
            width: list.width
            height: texts.implicitHeight + 16

            Rectangle {
                visible: row.index > 0
                width: parent.width
                height: 1
                color: Theme.tokens.border
            }
            Rectangle {
                x: 2
                y: 14
                width: 8
                height: 8
                radius: 4
                color: row.colour
            }
            Column {
                id: texts
                x: 20
                y: 8
                width: row.width - x - stamp.width - 10
                spacing: 3
                Row {
                    spacing: 8
                    width: parent.width
                    L.Text {
                        id: actionText
                        objectName: "diagnostics.event-action"
                        width: Math.min(implicitWidth, parent.width - chip.width - 8)
                        english: row.action
                        untranslated: true
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.tokens.ink
                        font.pixelSize: 14
                        font.bold: true
                    }
                    Rectangle {
                        id: chip
                        anchors.verticalCenter: actionText.verticalCenter
                        width: chipText.implicitWidth + 12
                        height: chipText.implicitHeight + 4
                        radius: 6
                        color: Qt.rgba(row.colour.r, row.colour.g, row.colour.b, 0.14)
                        L.Text {
                            id: chipText
                            anchors.centerIn: parent
                            english: row.category
                            untranslated: true
                            color: row.colour
                            font.pixelSize: 11
                            font.bold: true
                        }
                    }
                }
                L.Text {
                    objectName: "diagnostics.event-data"
                    visible: row.dataText !== ""
                    width: parent.width
                    english: row.dataText
                    untranslated: true
                    wrapMode: Text.WrapAnywhere
                    color: Theme.tokens.ink2
                    font.family: "monospace"
                    font.pixelSize: 12
                }
            }
            L.Text {
                id: stamp
                objectName: "diagnostics.event-time"
                anchors.right: parent.right
                y: 9
                english: row.time
                untranslated: true
                color: Theme.tokens.muted
                font.pixelSize: 11
            }
        }
    }

    Component {
        id: probeSpinner
        KitSpinner { objectName: "diagnostics.probing"; color: Theme.tokens.brand; size: 20 }
    }
    Component {
        id: probeButton
        Rectangle {
            objectName: "diagnostics.probe"
            width: 34
            height: 34
            radius: 17
            color: Theme.tokens.surface2
            KitIcon {
                anchors.centerIn: parent
                name: "arrow_forward"
                size: 18
                color: Theme.tokens.brand
            }
            TapHandler { onTapped: diag.runNetProbe() }
        }
    }
}
