import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The post-quantum sheet's body: whether the self-test passed on this
// device, and what post-quantum protection covers.
SheetScroll {
    id: body

    objectName: "pq-sheet"
    width: parent ? parent.width : 480

    PqSheetController { id: pq }

    component Explanation: Column {
        property string heading
        property string paragraph
        width: parent.width
        leftPadding: 20
        rightPadding: 20
        topPadding: 14
        spacing: 4
        L.Text {
            width: parent.width - 40
            english: parent.heading
            color: Theme.tokens.ink
            font.pixelSize: 14
            font.bold: true
            wrapMode: Text.Wrap
        }
        L.Text {
            width: parent.width - 40
            english: parent.paragraph
            color: Theme.tokens.ink2
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
    }

    Row {
        x: 20
        width: parent.width - 40
        topPadding: 4
        spacing: 10
        KitIcon {
            objectName: "pq.status-icon"
            name: pq.verified ? "verified_user" : "info"
            size: 20
            color: pq.verified ? Theme.tokens.accent : Theme.tokens.muted
        }
        Text {
            objectName: "pq.status"
            width: parent.width - 30
            text: pq.statusLine
            color: pq.verified ? Theme.tokens.ink : Theme.tokens.muted
            font.pixelSize: 14
            font.bold: pq.verified
            wrapMode: Text.Wrap
        }
    }

    Explanation {
        heading: "Key agreement \u00b7 ML-KEM-1024 + X25519"
        paragraph: "Every conversation except the one with :Velkani starts with a post-quantum key exchange beside the classical one (FIPS 203, Level 5). Both must be broken to read it \u2014 recorded traffic stays sealed."
    }
    Explanation {
        heading: "Inside the conversation \u00b7 ML-KEM-768 ratchet"
        paragraph: "Every turn folds a fresh post-quantum secret into the keys, so a stolen device state heals against a quantum adversary too."
    }
    Explanation {
        heading: "Your keys \u00b7 ML-DSA-65 + Ed25519"
        paragraph: "The prekeys your account publishes carry a post-quantum signature beside the classical one (FIPS 204), so a quantum computer cannot forge them \u2014 and your safety number covers both signing keys."
    }
    Explanation {
        heading: "Who wrote \u00b7 sealed sender"
        paragraph: "Every envelope except those to :Velkani leaves through an anonymous connection, wrapped once more to the recipient\u2019s keys. The relay learns who a message is for and nothing else \u2014 not even that it was you. It can still see your address until the private route ships."
    }
    Explanation {
        heading: "Proved, not promised"
        paragraph: "NIST\u2019s own known-answer vectors run on this device at every launch. If any of them fail, post-quantum stays off and this sheet says so."
    }
    Item { width: 1; height: 20 }
}
