#pragma once

// The kinds that travel inside the payload itself, with nothing uploaded:
// an expression (a reference to a reaction pack's template and a face) and
// a contact card (another account with a label). Each is stored as sending
// and shown at once, then sealed for every device of the peer, or for the
// other members of the group with a copy to the user's own devices; it turns
// sent once the relay took every item. What is not sent here stays sending
// for the outbox. Also the label a card gets for a contact. Main thread only.

#include "app/expressive/mm_ref.h"
#include "app/models/conversation.h"
#include "app/models/reply_ref.h"
#include "app/state/common/life_token.h"
#include "app/state/wire/message_payload.h"
#include "app/util/json.h"

#include <QString>

#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct MediaSendHooks;

class SmallKindsSend {
public:
    // The label of a card for a contact without a usable handle or account id.
    static inline const QString kUnnamedCard = QStringLiteral("Contact");
    // How much of the account id a card's label shows.
    static constexpr qsizetype kLabelIdChars = 6;

    // The hooks outlive the sender.
    explicit SmallKindsSend(const MediaSendHooks& hooks) : m_hooks(hooks) { }

    // False for a blocked peer, a reference to the user's own face while the
    // user has no face card (nothing stored) and a group the user cannot send
    // to (stored, never sent); completes once the payload went to the session
    // layer. The user's own face puts a one-to-one peer in the face card's
    // audience.
    QCoro::Task<bool> sendExpression(Conversation conversation, MmRef ref, std::optional<ReplyRef> reply);
    // Nothing for a blocked peer; a group the user cannot send to keeps the
    // card stored and unsent.
    QCoro::Task<> sendContactShare(
        Conversation conversation, QString accountId, QString label, std::optional<ReplyRef> reply);
    // The handle the peer announced (`peerHandles`, by account id) unless
    // empty or reserved; else the account id's first characters; else kUnnamedCard.
    static QString contactCardLabel(const Contact& contact, const std::map<QString, QString>& peerHandles);

private:
    // One message of a kind carried by a single payload member.
    struct InlineKind {
        MediaKind kind;
        QString text;
        // The payload member and its value.
        const char* key;
        Json value;
        // The kind's name in the log lines.
        const char* logKind;
    };
    enum class Outcome { sentOrQueued, groupRefused };

    QCoro::Task<Outcome> placeAndSend(Conversation conversation, InlineKind item, std::optional<ReplyRef> reply);
    Message ownMessage(const InlineKind& item, const std::optional<ReplyRef>& reply);
    QCoro::Task<> toPeer(QString contactId, QString peer, Message message, InlineKind item);
    QCoro::Task<Outcome> toGroup(QString contactId, Group group, Message message, InlineKind item);
    // "grp" for a group, "mid", "h" when `withHandle` and known, the
    // message's wire members, then the kind's member.
    MessagePayload payload(const Message& message, const InlineKind& item, const Group* group, bool withHandle) const;

    const MediaSendHooks& m_hooks;
    const LifeToken m_life;
};

} // namespace velkani
