#pragma once

// What a peer program does for each request line of its test: onboarding
// (quick start, or the account already there after a restart), adding a
// contact from an invite, creating a group, sending a text, marking a chat
// read, typing, storing the shell settings the app starts with, setting the
// account PIN, and reading a chat back (its stored messages, or its typing
// flag and loaded statuses), the media requests (peer_media_ops.h), the
// link-card requests (peer_card_ops.h), the face-set requests
// (peer_face_ops.h), the public-Echo requests (peer_echo_ops.h), an abuse
// report of a chat to the support board, when the event log last noted an
// action ("loggedAt" {cat, action}), and the window mode
// (peer_window_ops.h). A request names its chat by a group id ("group") or
// by the peer's account ("with"; "to" for a send).
// Main thread only.

#include "app/util/json.h"
#include "tests/e2e/peer_card_ops.h"
#include "tests/e2e/peer_media_ops.h"
#include "tests/e2e/peer_window_ops.h"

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
    explicit PeerOps(AppState& state) : m_state(&state), m_media(state), m_cards(state), m_window(state) { }

    // The answer map to one request map ({"op": ...}); a request that
    // cannot be done answers {"error": why}.
    QCoro::Task<Json> answer(Json request);

private:
    // {"account", "handle", "invite"} once the channel is live.
    QCoro::Task<Json> onboard();
    QCoro::Task<Json> add(QString invite);
    // {"group": id} of a new group of the user and `members`, its
    // conversation stored and its metadata sent to them ("create").
    QCoro::Task<Json> createGroup(QString name, QStringList members);
    // {"id", "wireId"} of the message the send road stored.
    Json send(const Json& request, const QString& text);
    // "poll" {"group", "question", "options"}: {"id", "wireId"} of the
    // group poll once it went out.
    QCoro::Task<Json> poll(Json request);
    // {"messages": [{"id", "mine", "from", "text", "wireId", "status", "reply"}]} as
    // the database holds them, in stored order.
    QCoro::Task<Json> list(Json request);
    // {"typing", "typingMembers", "messages": [{"id", "wireId", "status"}]}
    // of the chat as the state holds it in memory.
    Json conversation(const Json& request);
    Json markRead(const Json& request);
    // {"chats": [{"id", "account", "group", "official"}]}: every loaded
    // conversation by its contact id, the id its screens are named by.
    Json chats() const;
    Json typing(const Json& request, bool on);
    // {"at": ms since the epoch} of the newest event-log line of that
    // category and action; null when there is none.
    // The state the calls, transfer and sync requests reach: once the window
    // holds the whole app, its state's, as the peer's own gave way to it.
    AppState* servingState() const;
    static Json loggedAt(const QString& category, const QString& action);
    // Reports the chat's peer to the support board with the franking
    // material kept of its messages: {"kept", "total", "verified"}.
    QCoro::Task<Json> report(Json request);
    // Stores the shell settings the request names, as the app reads them
    // when it starts: "theme" ("light", "dark" or "system") and "tourSeen"
    // (bool); {"ok": true}.
    static QCoro::Task<Json> saveShellSettings(Json request);
    // The loaded conversation the request names; null when there is none.
    Conversation* chatOf(const Json& request, const char* peerKey = "with") const;
    Conversation* conversationWith(const QString& account) const;

    QPointer<AppState> m_state;
    PeerMediaOps m_media;
    PeerCardOps m_cards;
    // The window mode (peer_window_ops.h).
    PeerWindowOps m_window;
};

} // namespace velkani::test
