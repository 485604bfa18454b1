import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens

// The strip above the list while hits are shown: the next older hit, the
// next newer hit, and the end of the hits.
Rectangle {
    id: bar

    property ChatHits hits: null

    objectName: "search-hits-bar"
    color: Theme.tokens.surface2
    implicitHeight: chips.implicitHeight + 12

    Row {
        id: chips
        anchors.centerIn: parent
        spacing: 8

        VelkaniCapsule {
            objectName: "search-hits-prev"
            compact: true
            label: "Previous"
            enabled: bar.hits !== null && bar.hits.canPrevious
            onTapped: bar.hits.stepHit(-1)
        }
        VelkaniCapsule {
            objectName: "search-hits-next"
            compact: true
            label: "Next"
            enabled: bar.hits !== null && bar.hits.canNext
            onTapped: bar.hits.stepHit(1)
        }
        VelkaniCapsule {
            objectName: "search-hits-clear"
            compact: true
            label: "Clear"
            icon: "close"
            onTapped: bar.hits.clearHits()
        }
    }
}
