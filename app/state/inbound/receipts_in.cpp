/*
 * Applies delivery receipts, read receipts and typing events to the loaded conversations. A single
 * receipt takes the same path as a batch: raise changes each message in memory and collects what
 * to store, then one notification goes out if a message changed, then one store write follows.
 * Receipts whose message is not loaded go to the early list, where they wait for a later copy of
 * the message.
 */
#include "app/state/inbound/receipts_in.h"

#include "app/data/message_store.h"
#include "app/models/json_read.h"
#include "app/state/common/state_log.h"
#include "app/state/inbound/receipt_stamps.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

Conversation* connectedConversation(QList<Conversation>* conversations, const QString& accountId)
{
    if (!conversations)
        return nullptr;
    // The result points into the list, so it is good only until the list changes and must not be
    // kept across a wait.
    const auto it = std::find_if(conversations->begin(), conversations->end(),
        [&](const Conversation& c) { return c.contact().accountId() == accountId; });
    return it == conversations->end() ? nullptr : &*it;
}

// ---- early receipts -------------------------------------------------------------

void EarlyReceipts::record(const QString& wire, MessageStatus status)
{
    const auto held = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.first == wire; });
    if (held != m_entries.end()) {
        // Needs MessageStatus to be ordered from weaker to stronger. A delivered receipt after a
        // held read one leaves read in place, but still moves the entry to the newest end.
        status = std::max(status, held->second);
        m_entries.erase(held);
    }
    m_entries.emplace_back(wire, status);
    // Each call adds at most one entry, so dropping one is enough to return to the limit.
    if (std::ssize(m_entries) > kLimit)
        m_entries.erase(m_entries.begin());
}

std::optional<MessageStatus> EarlyReceipts::take(const QString& wire)
{
    const auto held = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.first == wire; });
    if (held == m_entries.end())
        return std::nullopt;
    const MessageStatus status = held->second >= MessageStatus::delivered ? held->second : MessageStatus::sent;
    m_entries.erase(held);
    return status;
}

std::optional<MessageStatus> EarlyReceipts::statusOf(const QString& wire) const
{
    const auto held = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.first == wire; });
    // Unlike take, this gives the status as it is held and leaves the entry in place.
    return held == m_entries.end() ? std::nullopt : std::optional(held->second);
}

QStringList EarlyReceipts::wires() const
{
    QStringList wires;
    for (const auto& [wire, status] : m_entries)
        wires.append(wire);
    return wires;
}

// ---- receipts ---------------------------------------------------------------------

ReceiptsIn::ReceiptsIn(ControlContext context) : m_context(std::move(context))
{
}

QCoro::Task<> ReceiptsIn::handleReceipt(Json receipt, bool log)
{
    const std::optional<QString> kind = jsonread::text(jsonread::member(receipt, "kind"));
    if (log)
        logState(u"msg", u"receipt_in", Json { { "kind", kind ? Json(*kind) : Json() } });
    const std::optional<QString> wire = jsonread::text(jsonread::member(receipt, "id"));
    if (!wire)
        co_return;
    const QString from = jsonread::text(jsonread::member(receipt, "from")).value_or(QString());
    // A missing kind becomes empty text, which counts as delivered; a missing sender becomes empty
    // text, which skips the sender checks in raise.
    auto handling = handleReceipts({ *wire }, kind.value_or(QString()), from);
    co_await std::move(handling);
}

QCoro::Task<> ReceiptsIn::handleReceipts(QStringList wires, QString kind, QString from)
{
    const MessageStatus status = kind == u"read"_s ? MessageStatus::read : MessageStatus::delivered;
    ReceiptWrites writes;
    bool changed = false;
    // raise must stand left of the ||: the other way round, the first change would short-circuit
    // the rest and their receipts would be lost.
    for (const QString& wire : wires)
        changed = raise(wire, status, from, writes) || changed;
    if (changed)
        m_context.notify();
    MessageStore* store = m_context.store();
    // Tested apart from changed, because a receipt for a message that is not loaded has a row to
    // store though nothing visible changed.
    if (!store || writes.empty())
        co_return;
    auto storing = store->storeReceipts(std::move(writes));
    co_await std::move(storing);
}

bool ReceiptsIn::raise(const QString& wire, MessageStatus status, const QString& from, ReceiptWrites& writes)
{
    Conversation* conversation = nullptr;
    Message* message = nullptr;
    if (QList<Conversation>* conversations = m_context.conversations()) {
        for (Conversation& c : *conversations) {
            QList<Message>& messages = c.messages();
            const auto it = std::find_if(
                messages.begin(), messages.end(), [&](const Message& m) { return m.mine() && m.wireId() == wire; });
            if (it != messages.end()) {
                conversation = &c;
                message = &*it;
                break;
            }
        }
    }
    // With no conversation found there is nothing to check the sender against, so the receipt is
    // kept by wire id alone. False here means no loaded message changed, not that the receipt was
    // dropped.
    if (!message) {
        m_early.record(wire, status);
        writes.byWire.emplace_back(wire, status);
        return false;
    }

    ReceiptRowWrite write { conversation->contact().id(), message->id() };
    // A receipt without a sender, or from the user's own account, skips these checks and can still
    // raise the status below.
    if (!from.isEmpty() && from != m_context.ownAccountId()) {
        if (const std::optional<Group>& group = conversation->group()) {
            if (!group->isMember(from))
                return false;
            // A member is added once, and by a read receipt as well as a delivered one. The row
            // carries the whole set, not just the new member.
            if (!message->deliveredBy().contains(from)) {
                message->deliveredBy().insert(from);
                write.deliveredBy = message->deliveredBy();
            }
        } else if (from != conversation->contact().accountId()) {
            logState(u"msg", u"receipt_wrong_sender", Json::object());
            return false;
        }
    }
    // Status only rises. If a group message is already read and another member's delivered receipt
    // arrives, it gains that member in deliveredBy, keeps its status and still gets a row.
    if (status > message->status()) {
        message->setStatus(status);
        write.status = status;
        // Going from sent straight to read usually fills both times; after an earlier delivery
        // only the read time is new.
        if (const std::optional<StampedTimes> stamped = stampReceiptTimes(*message, status)) {
            write.delivered = stamped->delivered;
            write.read = stamped->read;
        }
    }
    // A repeated receipt ends here, with no store write and no notification of its own.
    if (!write.status && !write.deliveredBy)
        return false;
    writes.rows.push_back(std::move(write));
    return true;
}

QCoro::Task<> ReceiptsIn::stampReceipt(QString conversationId, QString messageId, MessageStatus status)
{
    // Not a coroutine itself: it hands on the inner task, which has its own copy of the context.
    return stampOwnMessage(m_context, std::move(conversationId), std::move(messageId), status);
}

void ReceiptsIn::handleTyping(const Json& event)
{
    const std::optional<QString> from = jsonread::text(jsonread::member(event, "from"));
    if (!from)
        return;
    Conversation* conversation = connectedConversation(m_context, *from);
    if (!conversation)
        return;
    // Any state other than "start", a missing one included, clears the flag.
    conversation->setTyping(jsonread::text(jsonread::member(event, "state")) == u"start"_s);
    m_context.notify();
}

} // namespace velkani
