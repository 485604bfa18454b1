import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The card of a web link, above the composer (compact, with a close
// button) and inside a bubble (with the description, tappable): a square
// picture place, then the host under a globe, the page's title and
// description; while no preview exists a spinner and "Building preview on
// this device…". The thumbnail fills its square, cropped. Host, title and description are page content, shown as
// they are.
Rectangle {
    id: card

    property string host
    property string title
    property string description
    // The page's thumbnail bytes; empty without one.
    property var image
    // No preview exists yet.
    property bool building: false
    property bool compact: false
    property bool mine: false
    property bool closable: false
    property bool tappable: false
    property real maxWidth: 320

    signal closed()
    signal tapped()

    readonly property color inkColour: mine ? "white" : Theme.tokens.ink
    readonly property color ink2Colour: mine ? Qt.rgba(1, 1, 1, 0.9) : Theme.tokens.ink2
    readonly property color mutedColour: mine ? Qt.rgba(1, 1, 1, 0.85) : Theme.tokens.muted
    readonly property real side: compact ? 48 : 64

    implicitWidth: maxWidth
    implicitHeight: Math.max(side, lines.implicitHeight) + 16
    radius: 14
    color: mine ? Qt.rgba(1, 1, 1, 0.14) : Theme.tokens.surface2
    border.color: mine ? Qt.rgba(1, 1, 1, 0.25) : Theme.tokens.border
    border.width: 1
    clip: true

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 10

        Rectangle {
            objectName: "link-card-picture"
            Layout.preferredWidth: card.side
            Layout.preferredHeight: card.side
            Layout.alignment: Qt.AlignTop
            radius: 10
            color: Qt.rgba(card.inkColour.r, card.inkColour.g, card.inkColour.b, 0.08)

            KitSpinner {
                visible: card.building
                anchors.fill: parent
                anchors.margins: 14
                size: parent.width - 28
                stroke: 2
                color: card.ink2Colour
            }
            MemoryPicture {
                id: picture
                objectName: "link-card-image"
                visible: !card.building && !failed
                anchors.fill: parent
                crop: true
                radius: 10
                bytes: card.image ?? new ArrayBuffer(0)
            }
            // A link: two rounded chain links.
            Shape {
                objectName: "link-card-icon"
                visible: !card.building && picture.failed
                anchors.centerIn: parent
                width: 24
                height: 24
                ShapePath {
                    strokeColor: card.ink2Colour
                    strokeWidth: 2
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    PathSvg { path: "M10 14 L14 10 M9 7 L11 5 A4 4 0 0 1 19 13 L17 15 M15 17 L13 19 A4 4 0 0 1 5 11 L7 9" }
                }
            }
        }

        ColumnLayout {
            id: lines
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            RowLayout {
                spacing: 4
                Layout.fillWidth: true
                // A globe.
                Shape {
                    Layout.preferredWidth: 12
                    Layout.preferredHeight: 12
                    ShapePath {
                        strokeColor: card.mutedColour
                        strokeWidth: 1.2
                        fillColor: "transparent"
                        scale: Qt.size(0.5, 0.5)
                        PathSvg { path: "M12 2 A10 10 0 1 1 11.99 2 Z M2 12 L22 12 M12 2 C6 8 6 16 12 22 C18 16 18 8 12 2" }
                    }
                }
                Text {
                    objectName: "link-card-host"
                    Layout.fillWidth: true
                    text: card.host
                    color: card.mutedColour
                    font.pixelSize: 11
                    font.bold: true
                    font.letterSpacing: 0.2
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                }
            }
            Text {
                objectName: "link-card-title"
                visible: text !== ""
                Layout.fillWidth: true
                text: card.title
                color: card.inkColour
                font.pixelSize: Math.round(13.5)
                font.bold: true
                lineHeight: 1.25
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            Text {
                objectName: "link-card-description"
                visible: text !== "" && !card.compact
                Layout.fillWidth: true
                text: card.description
                color: card.ink2Colour
                font.pixelSize: 12
                lineHeight: 1.3
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            L.Text {
                objectName: "link-card-building"
                visible: card.building
                english: "Building preview on this device…"
                color: card.mutedColour
                font.pixelSize: 12
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
        }

        SheetCloseButton {
            objectName: "link-card-close"
            visible: card.closable
            Layout.leftMargin: -4
            handler: () => card.closed()
        }
    }

    TapHandler {
        enabled: card.tappable
        onTapped: card.tapped()
    }
}
