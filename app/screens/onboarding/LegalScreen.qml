import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The privacy policy and the terms of use from the app's own copies, with a
// tab for each; a copy that cannot be read gives the addresses of the
// published ones.
Rectangle {
    id: screen

    // The document shown first: "privacy" or "terms".
    property string doc: "privacy"
    property string shownDoc: doc
    readonly property var document: documents.load(shownDoc)
    readonly property bool failed: document.title === undefined

    objectName: "legal-screen"
    color: Theme.tokens.page

    LegalDocuments {
        id: documents
    }

    component Tab: Rectangle {
        id: tab
        property string name
        property string label
        readonly property bool current: screen.shownDoc === name
        objectName: "legal.tab-" + name
        height: 38
        radius: 19
        color: Theme.tokens.surface2
        border.width: current ? 0 : 1
        border.color: Theme.tokens.border
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: tab.current
            gradient: LivingGradient {}
        }
        L.Text {
            anchors.centerIn: parent
            english: tab.label
            font.pixelSize: Math.round(11.5)
            font.bold: true
            color: tab.current ? Theme.tokens.onBrand : Theme.tokens.ink
        }
        TapHandler { onTapped: screen.shownDoc = tab.name }
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: screen.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                english: "Legal"
                color: Theme.tokens.ink
                font.pixelSize: 18
                font.bold: true
            }
        }
    }

    Row {
        id: tabs
        anchors { top: bar.bottom; left: parent.left; right: parent.right; margins: 16 }
        height: 46
        spacing: 8
        Tab { width: (tabs.width - 8) / 2; name: "privacy"; label: "Privacy Policy" }
        Tab { width: (tabs.width - 8) / 2; name: "terms"; label: "Terms of Use" }
    }

    L.Text {
        objectName: "legal.fallback"
        anchors { top: tabs.bottom; left: parent.left; right: parent.right; margins: 32 }
        visible: screen.failed
        untranslated: true
        english: documents.fallbackText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Theme.tokens.muted
    }

    ListView {
        objectName: "legal.blocks"
        anchors { top: tabs.bottom; left: parent.left; right: parent.right; bottom: parent.bottom; margins: 20 }
        visible: !screen.failed
        clip: true
        spacing: 8
        model: screen.failed ? [] : screen.document.blocks
        header: GradientText {
            objectName: "legal.title"
            width: ListView.view ? ListView.view.width : 0
            bottomPadding: 10
            untranslated: true
            english: screen.failed ? "" : screen.document.title
            wrapMode: Text.Wrap
            font.pixelSize: 22
            font.weight: Font.ExtraBold
        }
        delegate: Item {
            id: block
            required property var modelData
            width: ListView.view.width
            implicitHeight: blockText.implicitHeight + (modelData.t === "h2" ? 28 : modelData.t === "note" ? 24 : 0)

            Rectangle {
                anchors.fill: parent
                visible: block.modelData.t === "note"
                radius: 12
                color: Theme.tokens.surface2
                border.width: 1
                border.color: Theme.tokens.border
            }
            Rectangle {
                visible: block.modelData.t === "li"
                x: 2
                y: 9
                width: 4
                height: 4
                radius: 2
                color: Theme.tokens.muted
            }
            Text {
                id: blockText
                readonly property string kind: block.modelData.t
                x: kind === "li" ? 14 : kind === "note" ? 12 : 0
                y: kind === "h2" ? 22 : kind === "note" ? 12 : 0
                width: block.width - 2 * x
                text: block.modelData.x
                wrapMode: Text.Wrap
                font.pixelSize: kind === "h2" ? 17 : 14
                font.weight: kind === "h2" ? Font.ExtraBold : Font.Normal
                lineHeight: kind === "h2" ? 1 : kind === "li" || kind === "note" ? 1.5 : 1.55
                color: kind === "h2" || kind === "note" ? Theme.tokens.ink : Theme.tokens.ink2
            }
        }
    }
}
