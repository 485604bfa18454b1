#pragma once

// The quiet switch's set-up page behind DuressScreen.qml: recording a tap
// pattern twice (the recording itself runs in the app's touch layer and
// ends with "Done" on its pill, so the takes wait in the state while the
// user taps anywhere), the status sentence and buttons of each step, saving
// the matched pattern as the duress secret, and the chats the second
// Velkani keeps and the one person the quiet alert goes to. The page holds
// the window's capture protection while it lives.

#include "app/data/duress.h"
#include "app/platform/screen_security.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;
class Conversation;

class DuressController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // "record", "record-again", "repeat", "save", or "" while recording.
    Q_PROPERTY(QString buttons READ buttons NOTIFY changed)
    // The refusal of the last save; empty when none.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool saved READ saved NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // {contactId, name, visible}: the chats that may continue in the second Velkani.
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY changed)
    // The contact the quiet alert goes to; empty for nobody.
    Q_PROPERTY(QString alertContact READ alertContact NOTIFY changed)
public:
    static constexpr int kFewestTaps = 3;

    explicit DuressController(QObject* parent = nullptr);
    ~DuressController() override;

    // One-to-one chats but the official account's, by nickname in lower case.
    static QList<Conversation> _candidates(const AppState& state);
    // Whether two takes have the same pattern text.
    static bool _same(const QList<DuressStep>& first, const QList<DuressStep>& second);

    bool recording() const;
    QString status() const;
    QString buttons() const;
    QString message() const { return m_message; }
    bool saved() const { return m_saved; }
    bool busy() const { return m_busy; }
    QVariantList candidates() const;
    QString alertContact() const;

    // "Record pattern" and "Record again": everything cleared, a first take starts.
    Q_INVOKABLE void recordAgain();
    // "Repeat to confirm": the take becomes the first, the second starts.
    Q_INVOKABLE void repeat();
    Q_INVOKABLE void startOver();
    Q_INVOKABLE void save();
    Q_INVOKABLE void setVisible(const QString& contactId, bool on);
    Q_INVOKABLE void setAlertContact(const QString& contactId);

Q_SIGNALS:
    void changed();

private:
    // What the card shows of the takes in the state.
    struct Takes {
        bool recording = false;
        int spots = 0;
        int taps = 0;
        bool first = false;
        bool tooFew = false;
        bool match = false;
        bool mismatch = false;
    };
    Takes takes() const;
    void _record();
    QCoro::Task<> _save();

    std::unique_ptr<SecureScreenState> m_secure;
    bool m_busy = false;
    QString m_message;
    bool m_saved = false;
};

} // namespace velkani
