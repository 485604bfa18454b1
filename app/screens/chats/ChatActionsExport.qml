import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// The export chooser: a readable transcript or the sealed archive. It
// closes with "txt" or "enc"; dismissed, it writes nothing.
SheetScroll {
    id: sheet

    objectName: "chat-export-chooser"

    function answer(kind) {
        const route = KitScopes.routeOf(sheet)
        if (route)
            route.finish(kind)
    }

    Column {
        width: sheet.width
        topPadding: 12
        bottomPadding: 18

        SheetGrabber { anchors.horizontalCenter: parent.horizontalCenter }
        L.Text {
            x: 18
            topPadding: 10
            bottomPadding: 8
            english: "Export chat"
            color: KitTokens.tokens.ink
            font.pixelSize: 16
            font.weight: Font.ExtraBold
        }
        Repeater {
            model: [
                { kind: "txt", icon: "copy", title: "Readable transcript (.txt)", subtitle: "Plain text you can read anywhere" },
                { kind: "enc", icon: "lock", title: "Encrypted archive (.velkani)", subtitle: "Restore later via Settings → Import from file" }
            ]
            Item {
                id: entry
                required property var modelData
                objectName: "chat-export." + modelData.kind
                width: sheet.width
                implicitHeight: texts.implicitHeight + 24

                GradientIcon {
                    x: 18
                    anchors.verticalCenter: parent.verticalCenter
                    name: entry.modelData.icon
                    size: 24
                }
                Column {
                    id: texts
                    x: 56
                    width: parent.width - x - 18
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    L.Text {
                        width: parent.width
                        english: entry.modelData.title
                        wrapMode: Text.Wrap
                        font.weight: Font.DemiBold
                        color: KitTokens.tokens.ink
                    }
                    L.Text {
                        width: parent.width
                        english: entry.modelData.subtitle
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: KitTokens.tokens.muted
                    }
                }
                TapHandler { onTapped: sheet.answer(entry.modelData.kind) }
            }
        }
    }
}
