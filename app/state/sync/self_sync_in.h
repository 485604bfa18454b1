#pragma once

// What another device of the account sent, applied here as this device's
// own: a copy {"to": peer, ...} of a one-to-one text is stored as the
// user's sent message in the chat with that peer (made when there is none,
// never as a contact request), with the sent time clamped to the relay's,
// the status an early receipt left for its wire id, and the expiry its
// "ttl" gives the sender's own message; an "edit", late link card ("lp")
// or "keeporig" control copy reaches the message or the choice it names.
// A group copy ("grp") applies its signed metadata even to a group new
// here, its control as the user's own, or stores its text, poll, location
// or media as the user's sent message, the media then fetched from the
// relay as a member's would be. A peer that is no account id, a group id of
// another form, a group this device lacks, a repeated wire id and a control
// op not listed are dropped. Main thread only.

#include "app/util/json.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;
class Conversation;
class Message;
struct ReceivedPayload;

class SelfSyncIn {
public:
    explicit SelfSyncIn(AppState& state) : m_state(state) { }

    // One copy of the own account and the relay's time of its arrival.
    QCoro::Task<> _handleSelfSync(Json copy, std::optional<qint64> relayAtMs);
    // A copy that carries "grp" {"id", "e"}.
    QCoro::Task<> _handleGroupSelfSync(Json grp, Json copy, std::optional<qint64> relayAtMs);
    // True when the chat holds the user's own message of this wire id, or
    // held one; false without a wire id.
    static bool _alreadyHaveMineWire(const Conversation& chat, const std::optional<QString>& wire);

private:
    QCoro::Task<> storeCopy(QString peer, Json copy, std::optional<qint64> relayAtMs);
    QCoro::Task<> applyEdit(QString peer, Json ctl);
    // A late link card ("lp") on the user's own message of its target.
    QCoro::Task<> applyLateCard(QString peer, Json ctl);
    // The user's own loaded message of the wire id in the chat.
    Message* loadedMine(const QString& chatId, const QString& wire);
    // The stored row of the user's own message of the wire id.
    QCoro::Task<std::optional<Json>> storedMine(QString chatId, QString wire);
    // The media descriptor's caption, album, kind, file and permissions on
    // the message; its media key, none when it carries none.
    std::optional<QString> takeMedia(Message& message, const Json& media, const ReceivedPayload& payload);
    void notify();

    AppState& m_state;
};

} // namespace velkani
