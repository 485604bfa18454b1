import QtQuick
import Velkani.Kit
import Velkani.Screens

// The offline speech-model row: whether the model for the transcript
// language is on this device, and a tap that helps to get it.
PanelRow {
    id: row

    objectName: "speech-pack-row"
    icon: "cloud_done"
    title: "Offline speech model"
    subtitle: speech.subtitle
    tappable: true
    onTapped: speech.tap(row)

    SpeechPackRowController { id: speech }
}
