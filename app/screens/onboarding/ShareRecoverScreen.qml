import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Trusted contacts": pieces pasted one at a time; the page closes with the
// rebuilt words, or with nothing by its back arrow.
DesktopRoute {
    id: route

    ShareRecoverController {
        id: shares
        onRebuilt: phrase => route.finish(phrase)
    }

    Rectangle {
        objectName: "share-recover-screen"
        anchors.fill: parent
        color: Theme.tokens.page

        Flickable {
            anchors.fill: parent
            contentWidth: width
            contentHeight: column.implicitHeight
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: column
                width: Math.min(parent.width - 40, 480)
                x: (parent.width - width) / 2
                topPadding: 12
                bottomPadding: 24
                spacing: 14

                Row {
                    spacing: 8
                    KitTextButton {
                        objectName: "share-recover.back"
                        label: "\u2190"
                        onClicked: route.finish(undefined)
                    }
                    L.Text {
                        anchors.verticalCenter: parent.verticalCenter
                        english: "Trusted contacts"
                        font.pixelSize: 18
                        font.weight: Font.ExtraBold
                        color: Theme.tokens.ink
                    }
                }
                Row {
                    width: parent.width
                    spacing: 12
                    IconOrb {
                        icon: "group"
                        diameter: 42
                    }
                    Column {
                        width: parent.width - 54
                        spacing: 4
                        L.Text {
                            objectName: "share-recover.counter"
                            untranslated: true
                            english: shares.counter
                            font.pixelSize: 16
                            font.weight: Font.ExtraBold
                            color: Theme.tokens.brand
                        }
                        L.Text {
                            width: parent.width
                            english: "Ask the people you chose to open Settings \u2192 Security \u2192 Recovery pieces I hold and show you their piece. Scan it here, or paste the text if they sent it to you."
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: Theme.tokens.ink2
                        }
                    }
                }
                Flow {
                    width: parent.width
                    spacing: 8
                    visible: shares.chips.length > 0
                    Repeater {
                        model: shares.chips
                        delegate: Rectangle {
                            required property var modelData
                            required property int index
                            objectName: "share-recover.chip-" + index
                            width: chipRow.implicitWidth + 20
                            height: 32
                            radius: 16
                            color: Theme.tokens.surface
                            border.width: 1
                            border.color: Theme.tokens.divider
                            Row {
                                id: chipRow
                                anchors.centerIn: parent
                                spacing: 6
                                L.Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    untranslated: true
                                    english: modelData.label
                                    font.pixelSize: 13
                                    color: Theme.tokens.ink
                                }
                                KitTextButton {
                                    objectName: "share-recover.chip-remove-" + index
                                    label: "\u2715"
                                    onClicked: shares.remove(index)
                                }
                            }
                        }
                    }
                }
                Row {
                    width: parent.width
                    spacing: 8
                    TextArea {
                        id: field
                        objectName: "share-recover.field"
                        width: parent.width - pasteClip.width - 8
                        height: Math.max(56, implicitHeight)
                        wrapMode: TextEdit.WrapAnywhere
                        placeholderText: L.Lang.translate("Or paste a piece (starts with VLKS1.)", L.Lang.revision)
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhMultiLine
                        color: Theme.tokens.ink
                        placeholderTextColor: Theme.tokens.muted
                        background: Rectangle {
                            radius: 14
                            color: Theme.tokens.surface2
                        }
                    }
                    VelkaniButton {
                        id: pasteClip
                        objectName: "share-recover.paste"
                        anchors.verticalCenter: parent.verticalCenter
                        kind: "secondary"
                        icon: "copy"
                        label: ""
                        onClicked: shares.pasteClip()
                    }
                }
                VelkaniButton {
                    objectName: "share-recover.add"
                    kind: "secondary"
                    label: "Add this piece"
                    onClicked: {
                        if (shares.add(field.text))
                            field.text = ""
                    }
                }
                L.Text {
                    objectName: "share-recover.error"
                    width: parent.width
                    visible: shares.errorText !== ""
                    untranslated: true
                    english: shares.errorText
                    wrapMode: Text.Wrap
                    color: Theme.tokens.danger
                }
            }
        }
    }
}
