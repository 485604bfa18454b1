import QtQuick as Q
import Velkani.L10n

// The app's text: `english` is the sentence as written in code and is shown
// through the active language pack, re-translated on every language change.
// Text taken from the user's own data sets `untranslated`.
Q.Text {
    property string english
    property bool untranslated: false

    text: untranslated ? english : Lang.translate(english, Lang.revision)
}
