import QtQuick
import Velkani.Kit

// "Confirm it’s you": the ways this host offers to prove the app is the
// user's. Closes with "pin" or "phrase"; dismissing answers nothing.
SheetRoute {
    id: route

    title: "Confirm it\u2019s you"
    content: Component {
        Column {
            id: rows
            width: parent ? parent.width : 360
            leftPadding: 20
            rightPadding: 20
            bottomPadding: 18
            spacing: 6

            PanelRow {
                objectName: "prove-owner.pin"
                width: rows.width - 40
                icon: "lock"
                title: "Velkani PIN"
                subtitle: "The PIN you use now"
                tappable: true
                onTapped: route.finish("pin")
            }
            PanelRow {
                objectName: "prove-owner.phrase"
                width: rows.width - 40
                icon: "visibility"
                title: "Recovery phrase"
                subtitle: "Type your 12 words"
                tappable: true
                onTapped: route.finish("phrase")
            }
        }
    }
}
