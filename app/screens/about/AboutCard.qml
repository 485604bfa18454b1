import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The version card of the About hub: name and version (seven quick taps
// switch the testing tools on), the build attestation, the terms, the
// privacy policy and the open-source licences.
Column {
    id: card

    // Opens a screen of this module by its file, on the hub's navigator.
    signal openFile(string file, var properties)

    objectName: "about-card"
    width: parent ? parent.width : 0

    AboutCardController { id: about }

    PanelRow {
        objectName: "about.version"
        leading: Component { VelkaniLogo { size: 42 } }
        title: about.versionTitle
        subtitle: "We never ask for your name, number or email. The relay holds a random account ID, your public keys and delivery metadata \u2014 never your messages."
        tappable: true
        trailing: Component { Item {} }
        onTapped: about.versionTap(card)
    }
    PanelRow {
        objectName: "about.attestation"
        icon: "verified_user"
        title: "Build attestation"
        subtitle: about.attestationSubtitle
        tappable: true
        onTapped: about.copyAttestation(card)
    }
    PanelRow {
        objectName: "about.terms"
        icon: "badge"
        title: "Terms & EULA"
        subtitle: "The agreement this app runs on"
        tappable: true
        onTapped: card.openFile("onboarding/EulaScreen.qml", {})
    }
    PanelRow {
        objectName: "about.privacy"
        icon: "shield"
        title: "Privacy policy"
        subtitle: "Read it here \u2014 no browser, no network"
        tappable: true
        onTapped: card.openFile("onboarding/LegalScreen.qml", { doc: "privacy" })
    }
    PanelRow {
        objectName: "about.licenses"
        icon: "folder"
        title: "Open-source licenses"
        subtitle: "The software Velkani is built with"
        tappable: true
        onTapped: card.openFile("about/LicensesScreen.qml", { versionText: about.versionText })
    }
}
