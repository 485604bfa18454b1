#pragma once

// ChatRowFacts: what one chat row shows, read from the application state on
// every notification (and on every language change), and what the row's
// tap, long press, photo tap and swipes do. The row keeps no state of its
// own but the pointer hover and the swipe offset.

#include "app/screens/chats/chat_row_swipe.h"
#include "app/screens/chats/two_pane_watch.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class ChatRowFacts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // What the chat list hands the row.
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY inputsChanged)
    Q_PROPERTY(bool archived READ archived WRITE setArchived NOTIFY inputsChanged)
    Q_PROPERTY(bool blocked READ blocked WRITE setBlocked NOTIFY inputsChanged)
    Q_PROPERTY(bool showCircle READ showCircle WRITE setShowCircle NOTIFY inputsChanged)
    // The row item: the two-pane layout above it decides `selected`.
    Q_PROPERTY(QQuickItem* anchor READ anchor WRITE setAnchor NOTIFY inputsChanged)

    // False while the state holds no conversation of that id.
    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool official READ official NOTIFY changed)
    Q_PROPERTY(bool verified READ verified NOTIFY changed)
    Q_PROPERTY(bool starred READ starred NOTIFY changed)
    // The last message's time; empty without a last message. English as the
    // time labels give it (the text view translates).
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(bool timeUnread READ timeUnread NOTIFY changed)
    // "texting", "Online" or empty (English).
    Q_PROPERTY(QString liveLabel READ liveLabel NOTIFY changed)
    // "In call", "Call on" or empty (English), and whether the call has video.
    Q_PROPERTY(QString callPill READ callPill NOTIFY changed)
    Q_PROPERTY(bool callVideo READ callVideo NOTIFY changed)
    // Translated where it is the app's own words; shown as is.
    Q_PROPERTY(QString line2 READ line2 NOTIFY changed)
    // The circle tag's name; empty when none is to show.
    Q_PROPERTY(QString circleName READ circleName NOTIFY changed)
    Q_PROPERTY(int unread READ unread NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QString avatarPath READ avatarPath NOTIFY changed)
    Q_PROPERTY(bool online READ online NOTIFY changed)
    Q_PROPERTY(bool group READ group NOTIFY changed)
    Q_PROPERTY(bool focus READ focus NOTIFY changed)
    Q_PROPERTY(QString accountId READ accountId NOTIFY changed)
    // The conversation is the one open in the desktop pane.
    Q_PROPERTY(bool selected READ selected NOTIFY changed)
    // The allowed swipe directions and the start-to-end action (English).
    Q_PROPERTY(bool swipeToEnd READ swipeToEnd NOTIFY changed)
    Q_PROPERTY(bool swipeToStart READ swipeToStart NOTIFY changed)
    Q_PROPERTY(QString swipeEndLabel READ swipeEndLabel NOTIFY changed)
    Q_PROPERTY(QString swipeEndIcon READ swipeEndIcon NOTIFY changed)
public:
    explicit ChatRowFacts(QObject* parent = nullptr);

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    bool archived() const { return m_archived; }
    void setArchived(bool on);
    bool blocked() const { return m_blocked; }
    void setBlocked(bool on);
    bool showCircle() const { return m_showCircle; }
    void setShowCircle(bool on);
    QQuickItem* anchor() const { return m_anchor; }
    void setAnchor(QQuickItem* item);

    bool known() const { return m_shown.known; }
    const QString& name() const { return m_shown.name; }
    bool official() const { return m_shown.official; }
    bool verified() const { return m_shown.verified; }
    bool starred() const { return m_shown.starred; }
    const QString& timeText() const { return m_shown.timeText; }
    bool timeUnread() const { return m_shown.unread > 0; }
    const QString& liveLabel() const { return m_shown.liveLabel; }
    const QString& callPill() const { return m_shown.callPill; }
    bool callVideo() const { return m_shown.callVideo; }
    const QString& line2() const { return m_shown.line2; }
    const QString& circleName() const { return m_shown.circleName; }
    int unread() const { return m_shown.unread; }
    bool muted() const { return m_shown.muted; }
    const QString& initials() const { return m_shown.initials; }
    const QString& avatarPath() const { return m_shown.avatarPath; }
    bool online() const { return m_shown.online; }
    bool group() const { return m_shown.group; }
    bool focus() const { return m_shown.focus; }
    const QString& accountId() const { return m_shown.accountId; }
    bool selected() const { return m_shown.selected; }
    bool swipeToEnd() const { return m_shown.swipe.toEnd; }
    bool swipeToStart() const { return m_shown.swipe.toStart; }
    const QString& swipeEndLabel() const { return m_shown.swipe.endLabel; }
    const QString& swipeEndIcon() const { return m_shown.swipe.endIcon; }

    // Marks the conversation read and opens it, in the desktop pane when
    // `from` is inside one, else as a page; with `replyTo` (a message's
    // local id) it opens answering that message.
    Q_INVOKABLE void open(QQuickItem* from, const QString& replyTo = {});
    // The conversation's actions; the photo viewer with `ring` as its ring.
    Q_INVOKABLE void showActions(QQuickItem* from);
    Q_INVOKABLE void showAvatar(QQuickItem* from, const QColor& ring);
    // A swipe released past its threshold: asks, and acts only on yes. The
    // row always springs back; the list follows the state's notification.
    Q_INVOKABLE void swipeReleased(QQuickItem* from, bool toEnd);

Q_SIGNALS:
    void inputsChanged();
    void changed();

private:
    struct Shown {
        bool known = false;
        QString name;
        bool official = false;
        bool verified = false;
        bool starred = false;
        QString timeText;
        QString liveLabel;
        QString callPill;
        bool callVideo = false;
        QString line2;
        QString circleName;
        int unread = 0;
        bool muted = false;
        QString initials;
        QString avatarPath;
        bool online = false;
        bool group = false;
        bool focus = false;
        QString accountId;
        bool selected = false;
        ChatRowSwipe swipe;

        bool operator==(const Shown&) const = default;
    };

    void rebuild();

    QString m_contactId;
    bool m_archived = false;
    bool m_blocked = false;
    bool m_showCircle = true;
    QPointer<QQuickItem> m_anchor;
    TwoPaneWatch m_pane;
    Shown m_shown;
};

} // namespace velkani
