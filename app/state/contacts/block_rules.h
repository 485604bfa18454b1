#pragma once

// Full and partial blocks of accounts and the screenshot protection of the
// user's messages. An account carries either a full block or partial block
// bits, never both after one of these operations; the fully blocked set is
// kept the same in the stored collections and in the placement, whose copy
// every send and receive gate reads. Saves are not awaited. Main thread only.

#include "app/models/conversation.h"
#include "app/state/common/life_token.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct ContactsHooks;

class BlockRules {
public:
    // Partial block bits: messages, audio call offers, video call offers.
    static constexpr int kMessages = 1;
    static constexpr int kAudio = 2;
    static constexpr int kVideo = 4;
    // All three bits count as a full block.
    static constexpr int kEverything = kMessages | kAudio | kVideo;

    // The hooks outlive the rules.
    explicit BlockRules(const ContactsHooks& hooks);

    // On drops the account's partial bits; off leaves them.
    void setBlocked(const QString& accountId, bool on);
    // Sets or clears `bits`: a non-zero result replaces a full block, zero
    // removes the entry and leaves a full block in place.
    void setBlockFlag(const QString& accountId, int bits, bool on);
    void clearAllBlocks(const QString& accountId);

    // Nothing for a contact without an account id; tells the peer when a
    // relay channel exists.
    void setProtectOutgoing(const Conversation& conversation, bool on);
    bool isProtectedByMe(const std::optional<QString>& accountId) const;
    // As setProtectOutgoing, and the account no longer follows the default.
    void setProtectByHand(const Conversation& conversation, bool on);
    // Stores the default for new chats and applies it to every one-to-one
    // chat whose protection was not set by hand.
    QCoro::Task<> setProtectAll(bool on);
    // A new person's chat takes the default, unless the user chose by hand,
    // it is the official account's or it is protected already.
    void inheritProtectDefault(const Conversation& conversation);

private:
    // Hands the blocked set to the placement, which keeps its own copy, and saves it.
    void saveBlocked();
    // Sets the account's mark, logs it and tells the peer; false without an account.
    bool applyProtect(const Conversation& conversation, bool on);
    void saveProtected();
    void saveFlags();

    const ContactsHooks& m_hooks;
    const LifeToken m_life;
};

} // namespace velkani
