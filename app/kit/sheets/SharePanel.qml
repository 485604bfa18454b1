import QtCore
import QtQuick
import QtQuick.Dialogs
import Velkani.L10n as L
import Velkani.Kit

// The share panel of this host: the shared text, "Save as…" for the shared
// file through a save dialog, and "Copy" to the clipboard. Either action
// closes the panel once done.
SheetRoute {
    id: route

    property ShareOffer offer

    function saveAs(target) {
        const saved = route.offer.saveTo(target)
        NoticeSlot.show(route.contentItem, saved ? "Saved" : "Could not save the file.", saved ? "success" : "error")
        if (saved)
            route.finish(true)
    }

    title: "Share"
    content: Component {
        Item {
            objectName: "share-panel"
            implicitHeight: column.implicitHeight + 40

            Column {
                id: column
                x: 22
                y: 8
                width: parent.width - 44
                spacing: 10

                L.Text {
                    objectName: "share-text"
                    width: parent.width
                    english: route.offer ? route.offer.text : ""
                    untranslated: true
                    wrapMode: Text.Wrap
                    lineHeight: 1.4
                    color: KitTokens.tokens.ink2
                    font.pixelSize: 14
                }

                Item { width: 1; height: 8 }

                VelkaniButton {
                    objectName: "share-save"
                    visible: route.offer !== null && route.offer.hasFile
                    width: parent.width
                    kind: "secondary"
                    icon: "archive"
                    label: "Save as…"
                    onClicked: saveDialog.open()
                }

                VelkaniButton {
                    objectName: "share-copy"
                    width: parent.width
                    icon: "copy"
                    label: "Copy"
                    onClicked: {
                        route.offer.copy()
                        NoticeSlot.show(route.contentItem, "Copied", "success")
                        route.finish(true)
                    }
                }
            }
        }
    }

    FileDialog {
        id: saveDialog
        objectName: "share-save-dialog"
        fileMode: FileDialog.SaveFile
        title: L.Lang.translate("Save as…", L.Lang.revision)
        currentFolder: StandardPaths.writableLocation(StandardPaths.PicturesLocation)
        selectedFile: route.offer ? currentFolder + "/" + route.offer.fileName : ""
        nameFilters: [L.Lang.translate("PNG images", L.Lang.revision) + " (*.png)"]
        onAccepted: route.saveAs(selectedFile)
    }
}
