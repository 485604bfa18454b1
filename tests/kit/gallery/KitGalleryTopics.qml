import QtQuick
import Velkani.Theme
import Velkani.Kit

// Echo topics: the chips of an Echo with three topics, and the picker with
// those three chosen, for screenshots in the light and the dark theme.
Rectangle {
    width: 900
    height: 560
    color: Theme.tokens.page

    Column {
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 18

        Text { text: "Topics — up to 3"; color: KitTokens.tokens.ink; font.pixelSize: 15; font.bold: true }
        TopicChips { width: 420; codes: ["travel", "tech", "unknown", "food"] }
        TopicPicker { width: parent.width; selected: ["travel", "tech", "food"] }
    }
}
