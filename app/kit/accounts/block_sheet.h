#pragma once

// What the block sheet shows for one other account and what its switches
// do: hide the user's presence from it, block everything, or block its
// messages, audio calls or video calls one by one. Every change goes to the
// state at once; the switches follow the state's notification. A full block
// shows every switch on, and only "Block everything" off lifts it.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class BlockSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The chat of the account, or the account itself (which wins when set).
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY inputsChanged)
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY inputsChanged)
    // The account the switches act on; empty when there is none.
    Q_PROPERTY(QString account READ account NOTIFY changed)
    Q_PROPERTY(bool presenceHidden READ presenceHidden NOTIFY changed)
    Q_PROPERTY(bool everything READ everything NOTIFY changed)
    Q_PROPERTY(bool messages READ messages NOTIFY changed)
    Q_PROPERTY(bool audio READ audio NOTIFY changed)
    Q_PROPERTY(bool video READ video NOTIFY changed)
public:
    explicit BlockSheetController(QObject* parent = nullptr);

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QString& accountId() const { return m_accountId; }
    void setAccountId(const QString& id);

    const QString& account() const { return m_account; }
    bool presenceHidden() const { return m_shown.presenceHidden; }
    bool everything() const { return m_shown.everything; }
    bool messages() const { return m_shown.messages; }
    bool audio() const { return m_shown.audio; }
    bool video() const { return m_shown.video; }

    Q_INVOKABLE void setPresenceHidden(bool on);
    // On blocks fully; off lifts the full block and every partial bit.
    Q_INVOKABLE void setEverything(bool on);
    Q_INVOKABLE void setMessages(bool on);
    Q_INVOKABLE void setAudio(bool on);
    Q_INVOKABLE void setVideo(bool on);

Q_SIGNALS:
    void inputsChanged();
    void changed();

private:
    struct Shown {
        bool presenceHidden = false;
        bool everything = false;
        bool messages = false;
        bool audio = false;
        bool video = false;
        bool operator==(const Shown&) const = default;
    };

    void rebuild();
    void setFlag(int bits, bool on);

    QString m_contactId;
    QString m_accountId;
    QString m_account;
    Shown m_shown;
};

} // namespace velkani
