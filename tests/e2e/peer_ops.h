#pragma once

// What a peer program does for each request line of its test: onboarding
// (quick start, or the account already there after a restart), adding a
// contact from an invite, sending a text and listing a conversation's
// stored messages. Main thread only.

#include "app/util/json.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

namespace velkani {
class AppState;
class Conversation;
} // namespace velkani

namespace velkani::test {

class PeerOps {
public:
    explicit PeerOps(AppState& state) : m_state(&state) { }

    // The answer map to one request map ({"op": ...}); a request that
    // cannot be done answers {"error": why}.
    QCoro::Task<Json> answer(Json request);

private:
    // {"account", "handle", "invite"} once the channel is live.
    QCoro::Task<Json> onboard();
    QCoro::Task<Json> add(QString invite);
    // {"id", "wireId"} of the message the send road stored.
    Json send(const QString& to, const QString& text);
    // {"messages": [{"id", "mine", "text", "wireId", "status"}]} as the
    // database holds them, in stored order.
    QCoro::Task<Json> list(QString with);
    Conversation* conversationWith(const QString& account) const;

    QPointer<AppState> m_state;
};

} // namespace velkani::test
