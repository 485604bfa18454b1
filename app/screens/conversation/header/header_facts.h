#pragma once

// HeaderFacts: what the conversation header shows, read from the state on
// every notification of the screen's controller: the list toggle inside the
// desktop two-pane layout, the avatar, the name with its badges and timer,
// the one-line status (members, typing, online or last seen), and which call
// buttons stand. Its invokables are the header's taps.

#include "app/screens/conversation/conversation_follower.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AppState;
class Conversation;

class HeaderFacts : public ConversationFollower {
    Q_OBJECT
    QML_ELEMENT
    // The header item: the two-pane layout above it decides `inPane`.
    Q_PROPERTY(QQuickItem* anchor READ anchor WRITE setAnchor NOTIFY anchorChanged)

    Q_PROPERTY(bool inPane READ inPane NOTIFY changed)
    Q_PROPERTY(bool listHidden READ listHidden NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QString avatarPath READ avatarPath NOTIFY changed)
    // The avatar's account id: the peer's, none for groups.
    Q_PROPERTY(QString avatarAccount READ avatarAccount NOTIFY changed)
    Q_PROPERTY(bool showOnlineDot READ showOnlineDot NOTIFY changed)
    Q_PROPERTY(bool online READ online NOTIFY changed)
    Q_PROPERTY(bool group READ group NOTIFY changed)
    Q_PROPERTY(bool focus READ focus NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool official READ official NOTIFY changed)
    Q_PROPERTY(bool verified READ verified NOTIFY changed)
    Q_PROPERTY(bool starred READ starred NOTIFY changed)
    // The disappearing timer's label; empty while it is off.
    Q_PROPERTY(QString timerLabel READ timerLabel NOTIFY changed)
    // The line under the name (English); `lineTyping` draws it with the
    // brand gradient, `lineGreen` in the green token colour.
    Q_PROPERTY(QString line READ line NOTIFY changed)
    Q_PROPERTY(bool lineTyping READ lineTyping NOTIFY changed)
    Q_PROPERTY(bool lineGreen READ lineGreen NOTIFY changed)
    // The line is the presence line of a chat that is no group.
    Q_PROPERTY(bool linePresence READ linePresence NOTIFY changed)
    Q_PROPERTY(bool groupCalls READ groupCalls NOTIFY changed)
    Q_PROPERTY(bool personCalls READ personCalls NOTIFY changed)
public:
    explicit HeaderFacts(QObject* parent = nullptr);

    QQuickItem* anchor() const { return m_anchor; }
    void setAnchor(QQuickItem* item);

    bool inPane() const { return m_inPane; }
    bool listHidden() const { return m_listHidden; }
    const QString& initials() const { return m_initials; }
    const QString& avatarPath() const { return m_avatarPath; }
    const QString& avatarAccount() const { return m_avatarAccount; }
    bool showOnlineDot() const { return !m_group; }
    bool online() const { return m_online; }
    bool group() const { return m_group; }
    bool focus() const { return m_focus; }
    const QString& name() const { return m_name; }
    bool official() const { return m_official; }
    bool verified() const { return m_verified; }
    bool starred() const { return m_starred; }
    const QString& timerLabel() const { return m_timerLabel; }
    const QString& line() const { return m_line; }
    bool lineTyping() const { return m_lineTyping; }
    bool lineGreen() const { return m_lineGreen; }
    bool linePresence() const { return !m_group; }
    bool groupCalls() const { return m_groupCalls; }
    bool personCalls() const { return m_personCalls; }

    // The way back outside the two-pane layout: pops the conversation page.
    Q_INVOKABLE void back(QQuickItem* from);
    // The list toggle of the two-pane layout.
    Q_INVOKABLE void toggleList();
    // A call button: without the peer's account id a short notice.
    Q_INVOKABLE void call(QQuickItem* from, bool video);
    // The title: the group's info sheet, else the contact's details page,
    // whose key is acted on once the page has gone.
    Q_INVOKABLE void openTitle(QQuickItem* from);
    Q_INVOKABLE void openAvatar(QQuickItem* from);

Q_SIGNALS:
    void anchorChanged();
    void changed();
    // A key of the contact's details page for the chat menu to carry out.
    void menuKeyChosen(const QString& key);

private:
    void rebuild() override;
    void readLine(const AppState& state, const Conversation& conversation);
    // The details page's key: the header picture, a call, else the menu's.
    void takeProfileKey(const QString& key);

    QPointer<QQuickItem> m_anchor;
    bool m_inPane = false;
    bool m_listHidden = false;
    QString m_initials;
    QString m_avatarPath;
    QString m_avatarAccount;
    bool m_online = false;
    bool m_group = false;
    bool m_focus = false;
    QString m_name;
    bool m_official = false;
    bool m_verified = false;
    bool m_starred = false;
    QString m_timerLabel;
    QString m_line;
    bool m_lineTyping = false;
    bool m_lineGreen = false;
    bool m_groupCalls = false;
    bool m_personCalls = false;
};

} // namespace velkani
