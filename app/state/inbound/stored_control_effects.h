#pragma once

// What the one-to-one and group control dispatchers share when a control
// (unsend, react, edit, late link card, live-location update and end) names
// its target by wire id: applying it to a row that is only in the database,
// remembering unsends that arrive before their message, withdrawing the
// unread count of a message taken back, the keep-originals rule, receipts
// of incoming messages and the late link card. Main thread only.

#include "app/models/conversation.h"
#include "app/models/link_preview.h"
#include "app/models/message.h"
#include "app/state/inbound/deleted_ahead_list.h"
#include "app/util/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MessageStore;

// What the controls need of the application state, asked when used.
struct ControlContext {
    // Null while no database is open.
    std::function<MessageStore*()> store;
    std::function<std::optional<QString>()> ownAccountId;
    // Null before the database loaded them.
    std::function<QList<Conversation>*()> conversations;
    // Accounts whose originals the user keeps.
    std::function<const QSet<QString>&()> keepOriginals;
    std::function<void()> notify;
};

// The loaded conversation of that id, or null.
Conversation* findConversation(const ControlContext& context, const QString& conversationId);
// The first loaded message with that wire id, or null.
Message* findByWire(Conversation& conversation, const QString& wire);

// What later families do when a control lands; an empty hook does nothing.
struct ControlSeams {
    // Removes one message from its conversation's grouped notification.
    std::function<void(const QString& conversationId, const QString& wire)> retractMessageNotification;
    // Queues receipts of one kind ("delivered", "read") for a peer.
    std::function<void(const QString& peer, const QStringList& wires, const QString& kind)> receiptOutBatch;
    // Focus copies of a message follow it when it goes or changes.
    std::function<void(const QString& conversationId, const Message& message)> focusSourceGone;
    std::function<void(const QString& conversationId, const Message& message)> focusSourceChanged;
    // Offers the notification of an arrived or edited message.
    std::function<void(const QString& conversationId, const QString& preview, const QString& wire, bool edit)>
        notifyMessage;
    // Closes the generic wake notification once no chat has unread messages.
    std::function<QCoro::Task<>()> cancelWakeNotification;
};

class StoredControlEffects {
public:
    StoredControlEffects(ControlContext context, ControlSeams seams);

    // A one-to-one control from `from` on a message that is not loaded.
    // Unsend, edit, "locup" and "locend" touch only a row `from` sent; a
    // reaction lands on either side's row. An unsend of a row not stored is
    // noted as deleted ahead.
    QCoro::Task<> applyControlToDb(QString conversationId, QString from, Json ctl, QString target);
    // Stores the card of ctl "lp" on a row (column name to value) that has
    // no preview yet, is not view-once and whose first link is the card's.
    QCoro::Task<> attachLateCardToRow(QString conversationId, Json row, Json ctl);
    // The same for the loaded message of that wire id (not view-once, not
    // deleted): controls name their target by wire id, and a local id may
    // repeat across sides. True when it attached the card.
    QCoro::Task<bool> attachLateCard(QString conversationId, QString wire, LinkPreview preview);

    bool keepsOriginalsFrom(const std::optional<QString>& account) const;
    bool keepsOriginalOf(const std::optional<QString>& account, const std::optional<qint64>& seenAt) const;
    // seenAt from the row's "seen_ts" when it is a number.
    bool keepsOriginalRow(const std::optional<QString>& account, const Json& row) const;

    // Lowers the conversation's unread count when the withdrawn message
    // `target` was counted as unread: `m` is the loaded message when there
    // is one, `rowMine` says the stored row was the user's own. Always takes
    // the message out of the conversation's notification.
    QCoro::Task<> retractUnread(QString conversationId, QString target, std::optional<Message> m, bool rowMine = false);

    void noteDeletedAhead(const std::optional<QString>& from, const QString& wire);
    bool wasDeletedAhead(const std::optional<QString>& from, const std::optional<QString>& wire);
    const DeletedAheadList& deletedAhead() const { return m_deletedAhead; }

    // Queues the delivered receipt of one incoming message; nothing for an
    // empty wire id.
    void receiptOut(const QString& peer, const std::optional<QString>& wire) const;
    // Records the receipt time of `status` on an own message, in memory and
    // in the store.
    QCoro::Task<> stampReceipt(QString conversationId, QString messageId, MessageStatus status);

    // The file to delete with a message: a video's home path, otherwise its
    // media path.
    static std::optional<QString> mediaFileOf(const Message& message);
    // Deletes the file of the user's own copy of a message; a copy with a
    // source reference shares the source's file and deletes nothing.
    static void deleteOwnFile(const Message& message);
    // Deletes the sealed file a stored row names, when it lies inside the
    // file store.
    void deleteRowMedia(const Json& row) const;

    // The loaded conversation of that id, or null.
    Conversation* conversation(const QString& conversationId) const;
    const ControlContext& context() const { return m_context; }
    const ControlSeams& seams() const { return m_seams; }

private:
    // The edits of one database op; false when the op stops.
    QCoro::Task<bool> applyRowOp(QString conversationId, QString op, Json ctl, Json row);

    ControlContext m_context;
    ControlSeams m_seams;
    DeletedAheadList m_deletedAhead;
};

} // namespace velkani
