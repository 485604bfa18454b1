import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens

// The About hub: diagnostics, support and reviews, the testing tools while
// they are on, the version card; and the update check in a panel of its own.
SettingsPageFrame {
    id: page

    objectName: "settings-hub.about"
    title: "About Velkani"

    AboutHubController { id: hub }

    ListPanel {
        objectName: "about.panel"
        width: parent.width

        PanelRow {
            objectName: "about.diagnostics"
            icon: "bug_report"
            accent: Theme.tokens.violet
            title: "Diagnostics"
            subtitle: "On-device action log \u00b7 export for support"
            tappable: true
            onTapped: page.openNamed("DiagnosticsScreen")
        }
        PanelRow {
            objectName: "about.support"
            icon: "forum"
            title: "Contact support"
            subtitle: "File a ticket on the public board \u2014 Velkani confirms it is from you"
            tappable: true
            onTapped: page.openNamed("SupportTicketScreen")
        }
        PanelRow {
            objectName: "about.reviews"
            icon: "star"
            title: "Reviews & feedback"
            subtitle: hub.reviewsSubtitle
            tappable: true
            onTapped: page.openNamed("ReviewScreen")
        }
        Loader {
            active: hub.testingTools
            visible: active
            width: parent.width
            sourceComponent: VelkaniSwitchTile {
                objectName: "about.testing-tools"
                sidePadding: 0
                icon: "tune"
                title: "Testing tools"
                subtitle: "Developer surface. Turning this off hides it again \u2014 tap the version in About seven times to bring it back"
                value: true
                onChanged: on => hub.setTestingTools(on)
            }
        }
        AboutCard {
            onOpenFile: (file, properties) => page.openFile(file, properties)
        }
    }
    Item { width: 1; height: 20 }
    ListPanel {
        objectName: "check-for-updates"
        width: parent.width

        PanelRow {
            objectName: "about.check-updates"
            icon: "refresh"
            title: "Check for updates"
            subtitle: hub.updateSubtitle
            dot: hub.updateReady
            tappable: true
            trailing: Component { Item {} }
            onTapped: UpdateFlow.run(page)
        }
    }
}
