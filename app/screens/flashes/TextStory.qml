import QtQuick
import Velkani.Theme

// A text Flash: the living gradient with the text centred on it.
Rectangle {
    property alias text: label.text

    gradient: Gradient {
        GradientStop { position: 0; color: Theme.tokens.brand }
        GradientStop { position: 1; color: Theme.tokens.brand }
    }

    Text {
        id: label
        objectName: "flash-text"
        anchors { fill: parent; margins: 32 }
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        color: Theme.tokens.onBrand
        font.pixelSize: 28
        font.weight: Font.ExtraBold
        lineHeight: 1.35
        style: Text.Raised
        styleColor: Qt.rgba(0, 0, 0, 0.38)
    }
}
