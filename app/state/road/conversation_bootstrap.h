#pragma once

// The small steps every message from a person passes before it is stored:
// its conversation comes out of the archive, is found or made (an unknown
// sender quarantined as a contact request unless it brings a live
// pre-authorisation token of the user's invites), a new one inherits the
// user's default screen protection, and wire ids already held are told
// apart. Also the partial block flags and the pre-authorisation tokens.
// Main thread only.

#include "app/models/conversation.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class ConversationBootstrap {
public:
    // Partial block bit: messages from the account are dropped.
    static constexpr int kBlockMessages = 1;

    explicit ConversationBootstrap(AppState& state);

    // The account's conversation, made when there is none: quarantined when
    // `inbound` and not admitted by `preAuth`. The reference holds until
    // the conversation list next changes. Requires the loaded conversations.
    Conversation& connectedConversationFor(
        const QString& account, bool inbound = false, const std::optional<QString>& preAuth = std::nullopt);
    // False without a wire id; true when a loaded message of the other side
    // or the conversation's past wire ids hold it.
    static bool alreadyHaveWire(const Conversation& conversation, const std::optional<QString>& wireId);

    bool blocksMessages(const QString& account) const;
    int flagsFor(const QString& account) const;

    void maybeUnarchive(const QString& account);
    // The account wrote: the user's messages stop carrying its token.
    void clearPreAuthOut(const QString& account);
    void sweepPreAuth();
    // The token the user's messages to the account carry as "pa".
    std::optional<QString> preAuthOutFor(const QString& account) const;
    // Issues a token of the user's invites, valid until `expiresMs`, and saves it.
    void issuePreAuth(const QString& token, qint64 expiresMs);

private:
    Conversation& create(const QString& account);
    // Renames the new conversation of an account that answered a knock of the user's.
    QCoro::Task<> nameFromAnsweredKnock(QString account);
    void quarantine(const QString& account);
    bool admits(const QString& account, const std::optional<QString>& preAuth);
    QCoro::Task<> reconcileContactRow(Conversation conversation);
    Conversation* find(const QString& account);

    AppState& m_state;
};

} // namespace velkani
