import QtQuick
import QtQuick.Layouts
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L

// The Logs view of an empty call log: how calls travel, then the hint to
// start one from a chat.
Item {
    id: empty

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 0

        GlassCard {
            Layout.fillWidth: true
            tint: KitTokens.tokens.brand
            Row {
                id: p2p
                width: empty.width - 32 - 28
                spacing: 12
                IconOrb { icon: "devices"; diameter: 52 }
                Column {
                    width: p2p.width - 64
                    spacing: 4
                    L.Text {
                        objectName: "calls.p2p-title"
                        english: L.Lang.keyed("p2p_title", L.Lang.revision)
                        untranslated: true
                        width: parent.width
                        wrapMode: Text.Wrap
                        font.bold: true
                        font.pixelSize: 15
                        color: Theme.tokens.ink
                    }
                    L.Text {
                        objectName: "calls.p2p-body"
                        english: L.Lang.keyed("p2p_body", L.Lang.revision)
                        untranslated: true
                        width: parent.width
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Theme.tokens.ink2
                    }
                }
            }
        }
        // The hint sits a third of the way down the free space.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Column {
                id: hint
                width: parent.width
                y: Math.max(0, (parent.height - height) / 3)
                spacing: 4
                IconOrb { anchors.horizontalCenter: parent.horizontalCenter; icon: "phone"; diameter: 72 }
                L.Text {
                    objectName: "calls.no-recent"
                    anchors.horizontalCenter: parent.horizontalCenter
                    english: L.Lang.keyed("no_recent_calls", L.Lang.revision)
                    untranslated: true
                    font.bold: true
                    font.pixelSize: 17
                    color: Theme.tokens.ink
                }
                L.Text {
                    objectName: "calls.start-from-chat"
                    anchors.horizontalCenter: parent.horizontalCenter
                    english: L.Lang.keyed("start_from_chat", L.Lang.revision)
                    untranslated: true
                    font.pixelSize: 14
                    color: Theme.tokens.muted
                }
            }
        }
    }
}
