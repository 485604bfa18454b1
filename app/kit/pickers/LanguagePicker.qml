import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// The interface-language sheet: a search over the languages, built-in
// English, the packs on this device and those published. It closes once
// the picked language is in use; a failed switch shows its sentence and
// keeps the sheet open. While a pack installs no row takes a tap.
Item {
    id: picker

    readonly property alias controller: controller

    objectName: "language-picker"
    implicitWidth: 480
    implicitHeight: column.implicitHeight

    function close() {
        const route = KitScopes.routeOf(picker)
        if (route)
            route.finish(undefined)
        else if (picker.StackView.view)
            picker.StackView.view.pop()
    }

    LanguagePickerController {
        id: controller
        onCloseRequested: picker.close()
    }

    Column {
        id: column
        width: parent.width
        topPadding: 18
        bottomPadding: 18
        spacing: 12

        L.Text {
            objectName: "language-heading"
            x: 20
            english: "Language"
            font.pixelSize: 18
            font.weight: Font.ExtraBold
            color: KitTokens.tokens.ink
        }

        VelkaniSearchField {
            objectName: "language-search"
            x: 20
            width: parent.width - 40
            hint: "Search languages"
            onEdited: text => controller.search = text
        }

        Column {
            width: parent.width

            L.Text {
                objectName: "language-search-empty"
                visible: controller.emptyLine !== ""
                width: parent.width
                topPadding: 10
                bottomPadding: 10
                horizontalAlignment: Text.AlignHCenter
                english: controller.emptyLine
                untranslated: true
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: KitTokens.tokens.muted
            }

            Repeater {
                model: controller

                delegate: Item {
                    id: row

                    required property string code
                    required property string name
                    required property string subtitle
                    required property bool current
                    required property bool installing

                    objectName: "language-" + code
                    width: column.width
                    height: 58

                    Column {
                        anchors { left: parent.left; leftMargin: 20; right: mark.left; rightMargin: 10
                            verticalCenter: parent.verticalCenter }
                        spacing: 2
                        L.Text {
                            width: parent.width
                            english: row.name
                            untranslated: true
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            font.weight: row.current ? Font.Bold : Font.Normal
                            color: KitTokens.tokens.ink
                        }
                        L.Text {
                            width: parent.width
                            english: row.subtitle
                            untranslated: true
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: KitTokens.tokens.muted
                        }
                    }
                    Item {
                        id: mark
                        anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                        width: 22
                        height: 22
                        KitSpinner {
                            objectName: "language-installing"
                            anchors.centerIn: parent
                            visible: row.installing
                            size: 18
                            color: KitTokens.tokens.brand
                        }
                        KitIcon {
                            anchors.centerIn: parent
                            visible: !row.installing && row.current
                            name: "check"
                            size: 20
                            color: KitTokens.tokens.brand
                        }
                    }
                    TapHandler {
                        enabled: !controller.installing
                        onTapped: controller.pick(picker, row.code)
                    }
                }
            }

            Item {
                visible: controller.indexPending
                width: parent.width
                height: 44
                KitSpinner {
                    objectName: "language-index-spinner"
                    anchors.centerIn: parent
                    size: 22
                    color: KitTokens.tokens.brand
                }
            }

            L.Text {
                objectName: "language-index-error"
                visible: controller.indexError !== ""
                x: 20
                width: parent.width - 40
                topPadding: 8
                english: controller.indexError
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: KitTokens.tokens.muted
            }
        }

        L.Text {
            objectName: "language-note"
            x: 20
            width: parent.width - 40
            horizontalAlignment: Text.AlignHCenter
            english: controller.note
            untranslated: true
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: KitTokens.tokens.muted
        }
    }
}
