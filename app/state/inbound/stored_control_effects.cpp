#include "app/state/inbound/stored_control_effects.h"

#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/models/json_read.h"
#include "app/net/preview/link_preview_fetcher.h"
#include "app/state/common/state_log.h"
#include "app/state/common/stored_control_texts.h"
#include "app/state/inbound/receipt_stamps.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString opOf(const Json& ctl)
{
    return jsonread::text(jsonread::member(ctl, "op")).value_or(QString());
}

bool rowMine(const Json& row)
{
    return jsonread::number(jsonread::member(row, "mine")) == 1;
}

QString rowText(const Json& row, const char* column)
{
    return jsonread::text(jsonread::member(row, column)).value_or(QString());
}

// Incoming messages that are not deleted, as the unread count counts them.
bool countsAsIncoming(const Message& m)
{
    return !m.mine() && !m.deleted();
}

// Whether message `id` is among the newest `unread` incoming messages.
bool amongNewestUnread(const Conversation& c, const QString& id)
{
    int counted = 0;
    const QList<Message>& messages = c.messages();
    for (auto it = messages.crbegin(); it != messages.crend() && counted < c.unread(); ++it) {
        if (!countsAsIncoming(*it))
            continue;
        if (it->id() == id)
            return true;
        ++counted;
    }
    return false;
}

// A late link card for a message of `body`: it must parse and name the
// body's first link.
std::optional<LinkPreview> matchingCard(const QString& body, const LinkPreview& card)
{
    const auto first = LinkPreviewFetcher::firstUrl(body);
    if (!first || first->toString() != card.url())
        return std::nullopt;
    return card;
}

} // namespace

Conversation* findConversation(const ControlContext& context, const QString& conversationId)
{
    QList<Conversation>* conversations = context.conversations ? context.conversations() : nullptr;
    if (!conversations)
        return nullptr;
    const auto it = std::find_if(conversations->begin(), conversations->end(),
        [&](const Conversation& c) { return c.contact().id() == conversationId; });
    return it == conversations->end() ? nullptr : &*it;
}

Message* findByWire(Conversation& conversation, const QString& wire)
{
    QList<Message>& messages = conversation.messages();
    const auto it
        = std::find_if(messages.begin(), messages.end(), [&](const Message& m) { return m.wireId() == wire; });
    return it == messages.end() ? nullptr : &*it;
}

StoredControlEffects::StoredControlEffects(ControlContext context, ControlSeams seams)
    : m_context(std::move(context)), m_seams(std::move(seams))
{
}

Conversation* StoredControlEffects::conversation(const QString& conversationId) const
{
    return findConversation(m_context, conversationId);
}

QCoro::Task<> StoredControlEffects::applyControlToDb(QString conversationId, QString from, Json ctl, QString target)
{
    MessageStore* store = m_context.store();
    if (!store)
        co_return;
    auto lookup = store->messageByWire(conversationId, target);
    const std::optional<Json> row = co_await std::move(lookup);
    const QString op = opOf(ctl);
    if (!row) {
        if (op == u"unsend")
            noteDeletedAhead(from, target);
        co_return;
    }
    const bool mine = rowMine(*row);
    // Only what the partner sent may be taken back, edited or moved; a
    // reaction lands on either side's row.
    const bool partnerSent = !mine && rowText(*row, "sender_id") == from;
    if ((op == u"unsend" || op == u"edit" || op == u"locup" || op == u"locend") && !partnerSent)
        co_return;
    if ((op == u"unsend" || op == u"edit") && keepsOriginalRow(from, *row)) {
        logState(u"trust", u"kept_original", { { "op", op } });
        co_return;
    }
    auto applying = applyRowOp(conversationId, op, ctl, *row);
    if (co_await std::move(applying))
        logState(u"msg", u"ctl_db_apply", { { "op", op } });
}

QCoro::Task<bool> StoredControlEffects::applyRowOp(QString conversationId, QString op, Json ctl, Json row)
{
    MessageStore* store = m_context.store();
    if (!store)
        co_return false;
    const QString id = rowText(row, "id");
    const QString body = rowText(row, "body");
    if (op == u"unsend") {
        auto retracting = retractUnread(conversationId, rowText(row, "wire_id"), std::nullopt, rowMine(row));
        co_await std::move(retracting);
        deleteRowMedia(row);
        const bool stone = jsonread::text(jsonread::member(ctl, "mode")) == u"stone"_s;
        auto removing = stone ? store->markDeleted(conversationId, id) : store->deleteMessage(conversationId, id);
        co_await std::move(removing);
    } else if (op == u"react") {
        std::optional<QString> emoji = jsonread::text(jsonread::member(ctl, "emoji"));
        if (emoji && emoji->isEmpty())
            emoji.reset();
        auto reacting = store->setReaction(conversationId, id, emoji);
        co_await std::move(reacting);
    } else if (op == u"edit") {
        const QString text = jsonread::text(jsonread::member(ctl, "text")).value_or(QString());
        if (text.trimmed().isEmpty())
            co_return false;
        auto editing = store->updateMessageText(conversationId, id, text);
        co_await std::move(editing);
    } else if (op == u"lp") {
        if (rowMine(row))
            co_return false;
        auto attaching = attachLateCardToRow(conversationId, row, ctl);
        co_await std::move(attaching);
    } else if (op == u"locup" || op == u"locend") {
        const qint64 until = liveUntilOf(body);
        const auto moved = op == u"locup" ? positionOf(ctl) : locationOf(body);
        if (!moved || until <= kLiveShareEnded)
            co_return false;
        const qint64 newUntil = op == u"locup" ? until : kLiveShareEnded;
        auto moving
            = store->updateMessageBody(conversationId, id, liveLocationText(moved->first, moved->second, newUntil));
        co_await std::move(moving);
    } else {
        logState(u"msg", u"ctl_db_miss", { { "op", op } });
        co_return false;
    }
    co_return true;
}

QCoro::Task<> StoredControlEffects::attachLateCardToRow(QString conversationId, Json row, Json ctl)
{
    MessageStore* store = m_context.store();
    const Json* preview = jsonread::member(row, "preview");
    if (!store || (preview && !preview->is_null()) || jsonread::number(jsonread::member(row, "view_once")) == 1)
        co_return;
    const auto parsed = LinkPreview::fromJson(ctl.value("lp", Json()));
    const auto card = parsed ? matchingCard(rowText(row, "body"), *parsed) : std::nullopt;
    if (!card)
        co_return;
    auto storing = store->setPreview(conversationId, rowText(row, "id"), *card);
    co_await std::move(storing);
}

QCoro::Task<bool> StoredControlEffects::attachLateCard(QString conversationId, QString wire, LinkPreview preview)
{
    Conversation* c = conversation(conversationId);
    Message* m = c ? findByWire(*c, wire) : nullptr;
    if (!m || m->viewOnce() || m->deleted())
        co_return false;
    const auto card = matchingCard(m->text(), preview);
    if (!card)
        co_return false;
    m->setLinkPreview(card);
    const QString messageId = m->id();
    if (MessageStore* store = m_context.store()) {
        auto storing = store->setPreview(conversationId, messageId, *card);
        co_await std::move(storing);
    }
    co_return true;
}

bool StoredControlEffects::keepsOriginalsFrom(const std::optional<QString>& account) const
{
    return account && m_context.keepOriginals && m_context.keepOriginals().contains(*account);
}

bool StoredControlEffects::keepsOriginalOf(
    const std::optional<QString>& account, const std::optional<qint64>& seenAt) const
{
    return keepsOriginalsFrom(account) && seenAt.has_value();
}

bool StoredControlEffects::keepsOriginalRow(const std::optional<QString>& account, const Json& row) const
{
    const Json* seen = jsonread::member(row, "seen_ts");
    return keepsOriginalOf(account, seen && seen->is_number() ? jsonread::number(seen) : std::nullopt);
}

QCoro::Task<> StoredControlEffects::retractUnread(
    QString conversationId, QString target, std::optional<Message> m, bool rowMine)
{
    std::optional<int> left;
    if (Conversation* c = conversation(conversationId); c && c->unread() >= 1) {
        const bool counted = m
            ? !m->mine() && amongNewestUnread(*c, m->id())
            : !rowMine && std::count_if(c->messages().cbegin(), c->messages().cend(), countsAsIncoming) < c->unread();
        if (counted) {
            left = c->unread() - 1;
            c->setUnread(*left);
        }
    }
    if (left) {
        if (MessageStore* store = m_context.store()) {
            auto storing = store->setUnread(conversationId, *left);
            co_await std::move(storing);
        }
        logState(u"msg", u"unread_retracted", { { "left", *left } });
    }
    if (m_seams.retractMessageNotification)
        m_seams.retractMessageNotification(conversationId, target);
    if (!left)
        co_return;
    const QList<Conversation>* all = m_context.conversations();
    if (!all || std::none_of(all->cbegin(), all->cend(), [](const Conversation& c) { return c.unread() > 0; })) {
        if (m_seams.cancelWakeNotification) {
            auto cancelling = m_seams.cancelWakeNotification();
            co_await std::move(cancelling);
        }
    }
    m_context.notify();
}

void StoredControlEffects::noteDeletedAhead(const std::optional<QString>& from, const QString& wire)
{
    if (!from)
        return;
    m_deletedAhead.note(*from, wire);
    logState(u"msg", u"delete_ahead_noted");
}

bool StoredControlEffects::wasDeletedAhead(const std::optional<QString>& from, const std::optional<QString>& wire)
{
    if (!wire || !from || m_deletedAhead.size() == 0)
        return false;
    return m_deletedAhead.contains(*from, *wire);
}

void StoredControlEffects::receiptOut(const QString& peer, const std::optional<QString>& wire) const
{
    if (!wire || wire->isEmpty() || !m_seams.receiptOutBatch)
        return;
    m_seams.receiptOutBatch(peer, { *wire }, u"delivered"_s);
}

QCoro::Task<> StoredControlEffects::stampReceipt(QString conversationId, QString messageId, MessageStatus status)
{
    return stampOwnMessage(m_context, std::move(conversationId), std::move(messageId), status);
}

std::optional<QString> StoredControlEffects::mediaFileOf(const Message& message)
{
    if (message.mediaKind() == MediaKind::video && message.mine() && message.blobId())
        return VelkaniStorage::instance().sealedBlobPath(u"media", *message.blobId() + u".enc"_s);
    return message.mediaPath();
}

void StoredControlEffects::deleteOwnFile(const Message& message)
{
    if (!message.refWire())
        VelkaniStorage::instance().deleteSealed(mediaFileOf(message));
}

void StoredControlEffects::deleteRowMedia(const Json& row) const
{
    // The store answers a media path only when it lies inside the file store.
    if (const auto path = jsonread::text(jsonread::member(row, "media_path")); path && !path->isEmpty())
        VelkaniStorage::instance().deleteSealed(path);
}

} // namespace velkani
