#pragma once

// The Privacy hub's call card: hiding my identity from the people I call,
// hiding callers' identities on my ring screen, and refusing every request
// to record me. A view over the state's call settings.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class CallPrivacyCardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hideMyIdentity READ hideMyIdentity NOTIFY changed)
    Q_PROPERTY(bool hidePeerIdentity READ hidePeerIdentity NOTIFY changed)
    Q_PROPERTY(bool blockRecording READ blockRecording NOTIFY changed)
public:
    explicit CallPrivacyCardController(QObject* parent = nullptr);

    bool hideMyIdentity() const { return m_hideMyIdentity; }
    bool hidePeerIdentity() const { return m_hidePeerIdentity; }
    bool blockRecording() const { return m_blockRecording; }

    Q_INVOKABLE void setHideMyIdentity(bool on);
    Q_INVOKABLE void setHidePeerIdentity(bool on);
    // Also tells the peer of a running one-to-one call at once.
    Q_INVOKABLE void setBlockRecording(bool on);

    void rebuild();

Q_SIGNALS:
    void changed();

private:
    bool m_hideMyIdentity = false;
    bool m_hidePeerIdentity = false;
    bool m_blockRecording = false;
};

} // namespace velkani
