import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "How Velkani works": the maker's signed catalogue of short videos in
// groups of neighbouring sections. A tap downloads the video (or reuses
// its verified copy) and opens it in the player.
SettingsPageFrame {
    id: page

    objectName: "learn-screen"
    title: "How Velkani works"
    readonly property alias controller: learn

    LearnScreenController {
        id: learn
        onPlayRequested: (file, title) => page.openFile("addons/LearnPlayerScreen.qml", { source: file, title: title })
    }
    Component.onCompleted: Qt.callLater(learn.refresh)
    onPulled: learn.refresh()

    AddOnsNote {
        objectName: "learn-page.intro"
        english: learn.intro
    }
    AddOnsRefreshHeading {
        english: "Videos"
        busy: learn.busy
        buttonName: "learn-page.refresh"
        onRefresh: learn.refresh()
    }
    AddOnsNote {
        objectName: "learn-page.note"
        visible: learn.note !== ""
        english: learn.note
    }
    Repeater {
        model: learn.groups
        Column {
            required property var modelData
            required property int index
            objectName: "learn-page.group-" + index
            width: parent ? parent.width : 0

            L.Text {
                objectName: "learn-page.section"
                visible: modelData.section !== ""
                english: modelData.section
                untranslated: true
                width: parent.width
                topPadding: modelData.first ? 4 : 18
                bottomPadding: 6
                font.pixelSize: 13
                font.bold: true
                color: Theme.tokens.muted
            }
            ListPanel {
                width: parent.width
                Repeater {
                    model: modelData.rows
                    PanelRow {
                        id: videoRow
                        required property var modelData
                        objectName: "learn-" + modelData.id
                        title: modelData.title
                        subtitle: modelData.subtitle
                        leading: modelData.poster !== "" ? posterView : blank
                        tappable: modelData.progress === ""
                        trailing: modelData.progress === "" ? playMark : percent
                        onTapped: learn.play(modelData.id)

                        Component {
                            id: posterView
                            LearnPoster { objectName: "learn-page.poster"; source: videoRow.modelData.poster }
                        }
                        Component {
                            id: blank
                            Item { width: 34; height: 60 }
                        }
                        Component {
                            id: playMark
                            LearnPlayMark { size: 20; color: Theme.tokens.green }
                        }
                        Component {
                            id: percent
                            L.Text {
                                objectName: "learn-page.progress-" + videoRow.modelData.id
                                english: videoRow.modelData.progress
                                untranslated: true
                                font.pixelSize: 14
                                color: Theme.tokens.muted
                            }
                        }
                    }
                }
            }
        }
    }
}
