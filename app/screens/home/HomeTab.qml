import QtQuick

// A home tab's page, made the first time its tab shows and kept from then
// on, so it keeps its state: the chat list's first frame builds none of the
// tabs the user has not opened yet.
Loader {
    // The tab shows now.
    property bool shown: false

    active: false
    onShownChanged: {
        if (shown)
            active = true
    }
    Component.onCompleted: {
        if (shown)
            active = true
    }
}
