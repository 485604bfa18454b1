import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// "Recovery phrase": the twelve words typed once. Closes with the text as
// typed; dismissing answers nothing.
SheetRoute {
    id: route

    title: "Recovery phrase"
    content: Component {
        Column {
            id: body
            width: parent ? parent.width : 360
            leftPadding: 20
            rightPadding: 20
            bottomPadding: 18
            spacing: 10

            L.Text {
                width: body.width - 40
                english: "Your 12 words, in order."
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.tokens.ink2
            }
            TextArea {
                id: words
                objectName: "phrase-ask.field"
                width: body.width - 40
                height: Math.max(72, implicitHeight)
                focus: true
                wrapMode: TextEdit.Wrap
                placeholderText: "word word word \u2026"
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
                Component.onCompleted: forceActiveFocus()
            }
            VelkaniButton {
                objectName: "phrase-ask.confirm"
                label: "Confirm"
                onClicked: route.finish(words.text)
            }
        }
    }
}
