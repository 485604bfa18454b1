#pragma once

// The outbox is the message store itself: the user's messages the relay
// never took stay sending, those it took but the peer never confirmed stay
// sent. The flush resends every message still sending once the channel has
// joined; the redrive resends the one-to-one messages still only sent, with
// three quiet tries before it refreshes the peer's devices and wakes it;
// the manual resend offers a text the relay can no longer deliver again as
// a new message. A resent message turns sent only once the relay answered
// ok for it. Main thread only.

#include "app/models/conversation.h"
#include "app/state/common/life_token.h"
#include "app/state/send/send_hooks.h"
#include "app/state/send/send_lower.h"
#include "app/util/json.h"

#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class TextSend;

struct RedriveOptions {
    qint64 minAgeSec = 20;
    std::optional<QString> onlyPeer;
};

class Outbox {
public:
    // Tries that go out without waking the peer.
    static constexpr int kQuietTries = 3;

    // `text` is the road a manual resend takes.
    Outbox(const SendHooks& hooks, SendLower lower, TextSend& text);
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    QCoro::Task<> flush();
    // Whether the relay answered ok for the message's items to the peer.
    QCoro::Task<bool> resendPending(Conversation conversation, QString peer, Message message, QString wake);
    // Whether the relay answered ok for at least one member but `me`.
    QCoro::Task<bool> resendGroupPending(
        Conversation conversation, Group group, QString me, Message message, QString wake);
    QCoro::Task<> redrive(RedriveOptions options = {});

    // At every relay join: each peer may be refreshed as stale once again.
    void forgetRefreshedPeers() { m_refreshed.clear(); }
    // After the peer's device list changed: its messages start over with
    // quiet tries; the number of messages whose tries were forgotten.
    int resetTries(const QString& account);
    void forgetStaleRefresh(const QString& account);
    int triesOf(const QString& wireId) const;
    bool flushing() const { return m_flushing; }

    static bool canResendUndelivered(const Message& message);
    void resendUndelivered(const Conversation& conversation, const Message& message);

private:
    QCoro::Task<> flushConversation(Conversation conversation, QString me, int& count);
    // Uploads the media a resend still lacks; false when it cannot go now.
    QCoro::Task<bool> uploadMissing(QString contactId, Message& message);
    QCoro::Task<bool> sealAndAnswer(QString peer, QByteArray bytes, QString wake);
    QCoro::Task<bool> redriveOne(
        Conversation conversation, QString peer, Message message, qint64 now, RedriveOptions options);
    // Whether the stale peer's refresh lets the message wake it.
    QCoro::Task<bool> refreshStalePeer(QString peer);
    // The loaded message, when it is still there.
    Message* loaded(const QString& contactId, const QString& messageId) const;
    void markSent(const QString& contactId, const Message& message);
    QString handle() const;

    const SendHooks& m_hooks;
    const SendLower m_lower;
    TextSend& m_text;
    LifeToken m_life;
    bool m_flushing = false;
    std::map<QString, int> m_tries;
    QSet<QString> m_refreshed;
    // Peers whose devices the redrive is refreshing: the change it finds is
    // the one it answers, so their tries stand.
    QSet<QString> m_refreshing;
};

} // namespace velkani
