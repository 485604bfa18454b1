import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Review & feedback": one to five stars and, if the user likes, a written
// review for the maker's board; then the thank-you card.
Rectangle {
    id: page

    objectName: "review-screen"
    color: Theme.tokens.page

    property alias controller: controller

    ReviewFormController { id: controller }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                english: "Velkani - Review & feedback"
                elide: Text.ElideRight
                maximumLineCount: 1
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
        onMovementStarted: page.forceActiveFocus()

        Column {
            id: column
            width: Math.min(parent.width - 30, 640)
            x: (parent.width - width) / 2
            topPadding: 12
            bottomPadding: 28
            spacing: 12

            L.Text {
                objectName: "review.intro"
                width: parent.width
                english: controller.intro
                untranslated: true
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.tokens.ink2
            }

            // ---- the form ----
            Column {
                width: parent.width
                spacing: 12
                visible: !controller.done

                L.Text {
                    english: "How would you rate Velkani?"
                    font.pixelSize: 15
                    font.bold: true
                    color: Theme.tokens.ink
                }
                Row {
                    objectName: "review.stars"
                    spacing: 2
                    Repeater {
                        model: 5
                        delegate: Item {
                            id: star
                            required property int index
                            readonly property int rating: index + 1
                            readonly property bool filled: controller.rating >= rating
                            objectName: "review.star-" + rating
                            width: 40
                            height: 40
                            Text {
                                anchors.centerIn: parent
                                text: star.filled ? "\u2605" : "\u2606"
                                font.pixelSize: 32
                                color: star.filled ? Theme.tokens.brand : Theme.tokens.ink2
                            }
                            TapHandler {
                                enabled: !controller.busy
                                onTapped: controller.tapStar(star.rating)
                            }
                        }
                    }
                }

                L.Text {
                    english: "Your review (optional)"
                    font.pixelSize: 13
                    font.bold: true
                    color: Theme.tokens.ink2
                }
                TextArea {
                    objectName: "review.text"
                    width: parent.width
                    enabled: !controller.busy
                    text: controller.text
                    onTextChanged: {
                        if (length > 1000)
                            remove(1000, length)
                        if (text !== controller.text)
                            controller.text = text
                    }
                    placeholderText: L.Lang.translate("What do you like \u2014 or want changed?", L.Lang.revision)
                    placeholderTextColor: Theme.tokens.ink2
                    wrapMode: TextEdit.Wrap
                    color: Theme.tokens.ink
                    font.pixelSize: 15
                    leftPadding: 14
                    rightPadding: 14
                    selectByMouse: true
                    readonly property real lineHeight: font.pixelSize * 1.4
                    implicitHeight: Math.max(3 * lineHeight, Math.min(contentHeight, 6 * lineHeight))
                        + topPadding + bottomPadding
                    background: Rectangle {
                        radius: 12
                        color: Theme.tokens.surface
                        border.width: 1.25
                        border.color: Theme.chrome.inputEdge
                    }
                }

                L.Text {
                    width: parent.width
                    english: controller.buildLine
                    untranslated: true
                    font.pixelSize: 12
                    color: Theme.tokens.ink2
                }

                L.Text {
                    objectName: "review.error"
                    visible: controller.error !== ""
                    width: parent.width
                    english: controller.error
                    untranslated: true
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.tokens.danger
                }

                VelkaniButton {
                    objectName: "review-submit"
                    width: parent.width
                    label: controller.busy ? "Sending\u2026" : "Submit"
                    busy: controller.busy
                    onClicked: controller.send()
                }
            }

            // ---- the thank-you card ----
            Column {
                width: parent.width
                spacing: 12
                visible: controller.done

                GlassCard {
                    width: parent.width
                    padding: 16
                    Column {
                        width: parent.width
                        spacing: 8
                        L.Text {
                            english: "Thank you."
                            font.pixelSize: 15
                            font.bold: true
                            color: Theme.tokens.ink
                        }
                        L.Text {
                            objectName: "review.thanks"
                            width: parent.width
                            english: controller.thanks
                            untranslated: true
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: Theme.tokens.ink2
                        }
                    }
                }
                VelkaniButton {
                    objectName: "review-done"
                    width: parent.width
                    label: "Done"
                    onClicked: if (page.StackView.view) page.StackView.view.pop()
                }
            }
        }
    }
}
