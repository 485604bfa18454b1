import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The first-run tour over the home: four slides on the handle, the 12
// words, the recovery code and notifications. Ending it in any way marks it
// seen, and the shell drops the layer.
Rectangle {
    id: tour

    property int index: 0
    readonly property var slides: [
        { icon: "person", title: "You are in", text: controller.handleText },
        { icon: "badge", title: "Save your 12 words",
          text: L.Lang.translate("They are your account. There is no phone number or email behind it, so nobody can reset them for you \u2014 not even us. Write them down from Settings \u2192 Account \u2192 Recovery phrase.", L.Lang.revision) },
        { icon: "qr", title: "Your recovery code",
          text: L.Lang.translate("A printable QR code that holds your 12 words, locked by its own seven-word key. Keep the print and the key apart. Make one in Settings \u2192 Account \u2192 Recovery code.", L.Lang.revision) },
        { icon: "info", title: "Notifications",
          text: L.Lang.translate("Let Velkani tell you when a message or a call arrives, even when the app is closed. Choose what a notification may show, and check background delivery, in Settings \u2192 Notifications.", L.Lang.revision) }
    ]
    readonly property bool last: index === slides.length - 1

    objectName: "tour-overlay"
    color: Qt.rgba(0, 0, 0, 0.82)

    TourController {
        id: controller
    }

    function next() {
        if (index < slides.length - 1)
            index += 1
        else
            controller.done()
    }

    // The tour takes every tap that its controls do not.
    MouseArea { anchors.fill: parent }

    KitTextButton {
        objectName: "tour.skip"
        anchors { right: parent.right; top: parent.top; margins: 16 }
        label: "Skip"
        ink: "white"
        onClicked: controller.done()
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 56, 440)
        spacing: 16

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            radius: 48
            gradient: LivingGradient {}
            KitIcon {
                anchors.centerIn: parent
                name: tour.slides[tour.index].icon
                size: 46
                color: Theme.tokens.onBrand
            }
        }
        GradientText {
            objectName: "tour.title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            english: tour.slides[tour.index].title
            wrapMode: Text.Wrap
            font.pixelSize: 24
            font.weight: Font.ExtraBold
        }
        VelkaniTagline {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: tour.index === 0
            size: 15
        }
        L.Text {
            objectName: "tour.text"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            untranslated: true
            english: tour.slides[tour.index].text
            wrapMode: Text.Wrap
            lineHeight: 1.5
            font.pixelSize: Math.round(15.5)
            color: Qt.rgba(1, 1, 1, 0.85)
        }
    }

    Column {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 28 }
        spacing: 14

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Repeater {
                model: tour.slides.length
                Rectangle {
                    required property int index
                    width: index === tour.index ? 22 : 7
                    height: 7
                    radius: 3.5
                    color: index === tour.index ? Theme.tokens.brand : Qt.rgba(1, 1, 1, 0.28)
                    Behavior on width { NumberAnimation { duration: 220 } }
                }
            }
        }
        GradientButton {
            objectName: "tour.next"
            width: Math.min(parent.width, 440)
            anchors.horizontalCenter: parent.horizontalCenter
            label: tour.last ? "Allow notifications" : "Next"
            icon: tour.last ? "check" : "arrow_forward"
            busy: controller.busy
            onClicked: tour.last ? controller.allowNotifications() : tour.next()
        }
        KitTextButton {
            objectName: "tour.not-now"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: tour.last
            enabled: !controller.busy
            label: "Not now"
            ink: "white"
            onClicked: controller.done()
        }
        Item { width: 1; height: 8; visible: !tour.last }
    }
}
