import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// One Resonance of an Echo, drawn from the map the screen made of it: the
// poster's mark and tag, title, body, the action row and the preview of its
// two strongest live replies. Holds no state; every action is a signal.
SurfaceCard {
    id: card

    required property var post
    property color accent: Theme.tokens.brand

    signal opened()
    signal amplified()
    signal shared()
    signal pressed()

    readonly property color amber: "#F0A73F"

    objectName: "echo-card-" + post.id
    padding: 0
    fill: post.pending ? Qt.rgba(Theme.tokens.surface2.r, Theme.tokens.surface2.g, Theme.tokens.surface2.b, 0.7)
                       : "transparent"
    implicitHeight: column.implicitHeight

    MouseArea {
        objectName: "echo-open-" + card.post.id
        anchors.fill: parent
        enabled: card.post.openable
        pressAndHoldInterval: 500
        onClicked: card.opened()
        onPressAndHold: if (card.post.pressable) card.pressed()
    }

    component Action: Item {
        id: action
        property string icon
        property string glyph
        property string label
        property color ink: Theme.tokens.muted
        property bool live: true
        // Labels of the card's map are translated already.
        property bool translated: false
        signal tapped()
        readonly property color shown: live ? ink : Qt.rgba(Theme.tokens.muted.r, Theme.tokens.muted.g, Theme.tokens.muted.b, 0.5)
        implicitWidth: actionRow.implicitWidth + 20
        implicitHeight: 36
        Row {
            id: actionRow
            anchors.centerIn: parent
            spacing: 5
            KitIcon { visible: action.icon !== ""; name: action.icon; color: action.shown; size: 19; anchors.verticalCenter: parent.verticalCenter }
            Text { visible: action.glyph !== ""; text: action.glyph; font.pixelSize: 16; color: action.shown; anchors.verticalCenter: parent.verticalCenter }
            L.Text {
                english: action.label
                untranslated: !action.translated
                color: action.shown
                font.pixelSize: 13
                font.bold: true
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea { anchors.fill: parent; enabled: action.live; onClicked: action.tapped() }
    }

    Column {
        id: column
        width: card.width
        topPadding: 12

        Item {
            x: 14
            width: card.width - 26
            height: marks.implicitHeight
            Row {
                id: marks
                spacing: 6
                WaveMark { visible: card.post.tag !== ""; tag: card.post.tag; avatar: card.post.avatar; badge: card.post.badge; anchors.verticalCenter: parent.verticalCenter }
                L.Text { visible: card.post.tag === ""; english: "·"; untranslated: true; color: Theme.tokens.muted }
                L.Text {
                    visible: card.post.mine
                    english: "you"
                    color: Theme.tokens.muted
                    font.pixelSize: 12
                    anchors.verticalCenter: parent.verticalCenter
                }
                L.Text {
                    visible: card.post.conductor
                    english: "Conductor"
                    color: card.accent
                    font.pixelSize: 11
                    font.weight: Font.ExtraBold
                    anchors.verticalCenter: parent.verticalCenter
                }
                Item { width: 2; height: 1; visible: card.post.pending }
                Rectangle {
                    objectName: "echo-pending"
                    visible: card.post.pending
                    anchors.verticalCenter: parent.verticalCenter
                    width: pendingText.implicitWidth + 14
                    height: pendingText.implicitHeight + 4
                    radius: height / 2
                    color: Qt.rgba(0.941, 0.655, 0.247, 0.16)
                    border.color: Qt.rgba(0.941, 0.655, 0.247, 0.5)
                    L.Text {
                        id: pendingText
                        anchors.centerIn: parent
                        english: "Awaiting review"
                        color: card.amber
                        font.pixelSize: 11
                        font.weight: Font.ExtraBold
                    }
                }
            }
            L.Text {
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                english: card.post.time
                untranslated: true
                color: Theme.tokens.muted
                font.pixelSize: 12
            }
        }

        Item { width: 1; height: card.post.title !== "" ? 10 : 0 }
        L.Text {
            objectName: "echo-title"
            visible: card.post.title !== ""
            x: 14
            width: card.width - 28
            english: card.post.title
            untranslated: true
            wrapMode: Text.Wrap
            color: Theme.tokens.ink
            font.pixelSize: 18
            font.weight: Font.ExtraBold
            lineHeight: 1.3
        }
        Item { width: 1; height: card.post.title !== "" ? 6 : 10 }
        L.Text {
            objectName: "echo-removed"
            visible: card.post.removed
            x: 14
            english: "Removed by a moderator"
            color: Theme.tokens.muted
            font.pixelSize: 16
            bottomPadding: 6
        }
        EchoMarkdown {
            objectName: "echo-body-" + card.post.id
            visible: !card.post.removed && card.post.body !== ""
            x: 14
            maxWidth: card.width - 28
            source: visible ? card.post.body : ""
            size: 15.5
            tappable: card.post.openable
            bottomPadding: 6
            onTapped: card.opened()
        }
        EchoMediaCarousel {
            objectName: "echo-media-" + card.post.id
            x: 14
            width: card.width - 28
            pictures: card.post.pictures
            clipUrl: card.post.clipUrl
            posterUrl: card.post.posterUrl
            stripHeight: 260
        }
        Item { width: 1; height: card.post.mediaLine !== "" ? 10 : 0 }
        Rectangle { x: 14; width: card.width - 28; height: 1; color: Theme.tokens.border }

        Row {
            x: 6
            Action {
                objectName: "echo-amplify-" + card.post.id
                glyph: card.post.amplified ? "🔊" : "🔈"
                label: card.post.ampLabel
                ink: card.post.amplified ? card.accent : Theme.tokens.muted
                live: card.post.amplifiable
                onTapped: card.amplified()
            }
            Action {
                objectName: "echo-reverb-" + card.post.id
                icon: "forum"
                label: card.post.reverbLabel
                live: card.post.openable
                onTapped: card.opened()
            }
            Action {
                objectName: "echo-share-" + card.post.id
                icon: "share"
                label: "Share"
                translated: true
                live: card.post.shareable
                onTapped: card.shared()
            }
            Row {
                visible: card.post.views > 0
                spacing: 4
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 8
                KitIcon { name: "visibility"; size: 14; color: Theme.tokens.muted; anchors.verticalCenter: parent.verticalCenter }
                L.Text {
                    english: String(card.post.views)
                    untranslated: true
                    color: Theme.tokens.muted
                    font.pixelSize: 12
                    font.bold: true
                }
            }
        }

        Column {
            objectName: "echo-previews-" + card.post.id
            visible: card.post.previews.length > 0 || card.post.viewAll !== ""
            x: 14
            width: card.width - 28
            spacing: 4
            bottomPadding: 10
            Repeater {
                model: card.post.previews
                Row {
                    id: preview
                    required property var modelData
                    required property int index
                    objectName: "echo-preview-" + index
                    width: parent.width
                    spacing: 6
                    WaveMark { tag: preview.modelData.tag; avatar: preview.modelData.avatar; size: 16; showText: false }
                    L.Text {
                        width: parent.width - 60
                        english: preview.modelData.body
                        untranslated: true
                        color: Theme.tokens.ink2
                        font.pixelSize: 13
                        lineHeight: 1.3
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        wrapMode: Text.Wrap
                    }
                    L.Text {
                        visible: preview.modelData.amp > 0
                        english: "🔊" + preview.modelData.amp
                        untranslated: true
                        color: Theme.tokens.muted
                        font.pixelSize: 11
                    }
                }
            }
            L.Text {
                objectName: "echo-view-all"
                visible: card.post.viewAll !== ""
                english: card.post.viewAll
                untranslated: true
                color: card.accent
                font.pixelSize: 13
                font.bold: true
            }
        }
        Item { width: 1; height: card.post.previews.length > 0 || card.post.viewAll !== "" ? 0 : 6 }
    }
}
