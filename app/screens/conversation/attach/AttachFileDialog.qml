import QtQuick
import QtQuick.Dialogs
import Velkani.Kit
import Velkani.L10n as L

// The system's picker for several items: photos and videos (`media`) or
// files of any type. Reports the chosen addresses, or nothing when cancelled.
FileDialog {
    property bool media: true
    // Files of these extensions only, when given; one file unless `several`.
    property var extensions: []
    property bool several: true
    readonly property RouteResult outcome: RouteResult {}

    title: media ? L.Lang.translate("Attach photos or videos", L.Lang.revision)
        : L.Lang.translate("Attach documents", L.Lang.revision)
    fileMode: several ? FileDialog.OpenFiles : FileDialog.OpenFile
    nameFilters: extensions.length > 0 ? ["(" + extensions.map(e => "*." + e).join(" ") + ")"]
        : media ? [L.Lang.translate("Photos and videos", L.Lang.revision)
        + " (*.png *.jpg *.jpeg *.webp *.heic *.heif *.bmp *.gif *.mp4 *.mov *.m4v *.3gp *.mkv *.webm *.avi)"] : []
    onAccepted: outcome.report(selectedFiles)
    onRejected: outcome.report(undefined)
}
