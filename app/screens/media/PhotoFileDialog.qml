import QtQuick
import QtQuick.Dialogs
import Velkani.Kit
import Velkani.L10n as L

// The system image picker for one photo; reports the chosen file's address,
// or nothing when cancelled.
FileDialog {
    readonly property RouteResult outcome: RouteResult {}

    title: L.Lang.translate("Choose a photo", L.Lang.revision)
    fileMode: FileDialog.OpenFile
    nameFilters: [L.Lang.translate("Images", L.Lang.revision) + " (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"]
    onAccepted: outcome.report(selectedFile)
    onRejected: outcome.report(undefined)
}
