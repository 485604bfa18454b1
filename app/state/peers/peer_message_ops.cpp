/*
 * Carries out a peer's operation on a single message. apply() looks the target up among the loaded
 * messages, leaves one that is not loaded to the stored effects, and otherwise checks authorship
 * and kept originals before running the handler for the op. Handlers change the loaded message
 * first and the store second. They copy what they need before awaiting, because a pointer into the
 * chat may not hold once other code has run. Their answer decides whether apply() notifies the
 * screens.
 */
#include "app/state/peers/peer_message_ops.h"

#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/models/json_read.h"
#include "app/models/link_preview.h"
#include "app/state/common/state_log.h"
#include "app/state/common/stored_control_texts.h"
#include "app/util/json_parse.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The ops that may touch only what the peer wrote.
bool partnersOnly(const QString& op)
{
    // Reactions are left out because they may land on either side's message. The late card and the
    // payment mark have their own tests of who wrote the message.
    return op == u"unsend" || op == u"edit" || op == u"locup" || op == u"locend";
}

// In a one-to-one chat a message that is not the user's and names no sender counts as the peer's.
// If it does name one, that must be this peer.
bool wrote(const Message& m, const QString& peer)
{
    return !m.mine() && (!m.senderId() || *m.senderId() == peer);
}

} // namespace

PeerMessageOps::PeerMessageOps(StoredControlEffects& effects) : m_effects(effects)
{
}

// Null both when the chat is not found and when it holds no message with that wire id.
Message* PeerMessageOps::loaded(const QString& conversationId, const QString& target) const
{
    Conversation* c = m_effects.conversation(conversationId);
    return c ? findByWire(*c, target) : nullptr;
}

QCoro::Task<> PeerMessageOps::apply(QString peer, QString conversationId, Json ctl)
{
    const std::optional<QString> target = jsonread::textAt(ctl, "target");
    if (!target)
        co_return;
    const QString op = jsonread::textAt(ctl, "op").value_or(QString());
    try {
        const Message* m = loaded(conversationId, *target);
        if (!m) {
            // The stored effects do the whole work for such a message, and apply() sends no notify
            // of its own afterwards.
            auto applying = m_effects.applyControlToDb(conversationId, peer, ctl, *target);
            co_await std::move(applying);
            co_return;
        }
        if (partnersOnly(op) && !wrote(*m, peer))
            co_return;
        // Only the payer marks a request paid: the user's own request, never one the peer sent.
        if (op == u"pay_done" && !m->mine())
            co_return;
        // Comes after the authorship test, so what is kept here is the peer's own message. The
        // control is dropped whole: text, media and store stay as they were.
        if ((op == u"unsend" || op == u"edit") && m_effects.keepsOriginalOf(peer, m->seenAt())) {
            logState(u"trust", u"kept_original", Json { { "op", op }, { "acct", peer } });
            co_return;
        }
        // Stays true for an op without a branch, which then causes a notify and no change.
        bool tell = true;
        if (op == u"unsend") {
            // The message goes in by value, because the handler may remove the loaded one from the
            // chat while still needing its id and media.
            auto unsending = unsend(conversationId, *m, ctl);
            tell = co_await std::move(unsending);
        } else if (op == u"react") {
            auto reacting = react(conversationId, *target, ctl);
            tell = co_await std::move(reacting);
        } else if (op == u"edit") {
            auto editing = edit(conversationId, *target, ctl);
            tell = co_await std::move(editing);
        } else if (op == u"lp") {
            auto attaching = lateCard(conversationId, *target, ctl);
            tell = co_await std::move(attaching);
        } else if (op == u"locup" || op == u"locend") {
            auto moving = moveLocation(conversationId, *target, op, ctl);
            tell = co_await std::move(moving);
        } else if (op == u"pay_done") {
            auto marking = markPaid(conversationId, *target);
            tell = co_await std::move(marking);
        }
        if (tell)
            m_effects.context().notify();
    } catch (const std::exception& e) {
        // A failed store write ends this control only; the inbound road goes on.
        logState(u"error", u"peer_ctl_fail", Json { { "op", op }, { "err", e.what() } });
    }
}

QCoro::Task<bool> PeerMessageOps::unsend(QString conversationId, Message m, Json ctl)
{
    auto retracting = m_effects.retractUnread(conversationId, m.wireId().value_or(QString()), m);
    co_await std::move(retracting);
    // Done in both modes: a message left as a deleted mark does not keep its media file either.
    VelkaniStorage::instance().deleteSealed(StoredControlEffects::mediaFileOf(m));
    // Any other mode, or none, removes the message entirely; "stone" leaves it in place marked as
    // deleted. The list in memory and the store below must follow the same choice, or the message
    // would look different after a reload.
    const bool stone = jsonread::textAt(ctl, "mode") == u"stone"_s;
    // Fetched after the await above rather than before it, as the chat may have changed in
    // between.
    if (Conversation* c = m_effects.conversation(conversationId)) {
        if (!stone)
            c->messages().removeIf([&](const Message& each) { return each.id() == m.id(); });
        else if (Message* there = findByWire(*c, *m.wireId()))
            there->setDeleted(true);
    }
    if (MessageStore* store = m_effects.context().store()) {
        auto removing
            = stone ? store->markDeleted(conversationId, m.id()) : store->deleteMessage(conversationId, m.id());
        co_await std::move(removing);
    }
    // Gets the copy, since the loaded message may be gone by now. The seam is optional and is
    // tested before the call.
    if (m_effects.seams().focusSourceGone)
        m_effects.seams().focusSourceGone(conversationId, m);
    co_return true;
}

QCoro::Task<bool> PeerMessageOps::react(QString conversationId, QString target, Json ctl)
{
    std::optional<QString> emoji = jsonread::textAt(ctl, "emoji");
    // An empty emoji and a missing one both take the reaction away.
    if (emoji && emoji->isEmpty())
        emoji.reset();
    // Not tested for null: apply() has just found this message, and a QCoro task runs at once up
    // to its first await, so nothing comes between. An await added above this line would break
    // that; the other handlers rely on it too.
    Message* m = loaded(conversationId, target);
    m->setReaction(emoji);
    const QString id = m->id();
    if (MessageStore* store = m_effects.context().store()) {
        auto storing = store->setReaction(conversationId, id, emoji);
        co_await std::move(storing);
    }
    co_return true;
}

QCoro::Task<bool> PeerMessageOps::edit(QString conversationId, QString target, Json ctl)
{
    const QString text = jsonread::textAt(ctl, "text").value_or(QString());
    Message* m = loaded(conversationId, target);
    // A text of blanks alone would leave an empty message, and a deleted one must not get its text
    // back. Otherwise the text is stored as sent, untrimmed.
    if (text.trimmed().isEmpty() || m->deleted())
        co_return true;
    m->setText(text);
    m->setEdited(true);
    // Copied for the store and the seams, which run after the pointer may have gone stale.
    const Message edited = *m;
    if (MessageStore* store = m_effects.context().store()) {
        auto storing = store->updateMessageText(conversationId, edited.id(), text);
        co_await std::move(storing);
    }
    const ControlSeams& seams = m_effects.seams();
    if (seams.focusSourceChanged)
        seams.focusSourceChanged(conversationId, edited);
    if (seams.notifyMessage)
        seams.notifyMessage(conversationId, text, target, true);
    co_return true;
}

QCoro::Task<bool> PeerMessageOps::lateCard(QString conversationId, QString target, Json ctl)
{
    const Message* m = loaded(conversationId, target);
    const auto card = LinkPreview::fromJson(ctl.value("lp", Json()));
    // A card is accepted just for a message the peer wrote. The answer is false on each path, so
    // apply() does not notify after this op.
    if (m->mine() || !card)
        co_return false;
    auto attaching = m_effects.attachLateCard(conversationId, target, *card);
    if (co_await std::move(attaching))
        logState(u"msg", u"link_card_attached", Json::object());
    co_return false;
}

QCoro::Task<bool> PeerMessageOps::moveLocation(QString conversationId, QString target, QString op, Json ctl)
{
    Message* m = loaded(conversationId, target);
    const qint64 until = liveUntilOf(m->text());
    // Once a share has ended, a late "locup" cannot bring it back to life.
    if (m->mediaKind() != MediaKind::location || until <= kLiveShareEnded)
        co_return true;
    const bool update = op == u"locup";
    // An update needs a position in the control and changes nothing without one. An end takes the
    // last position already in the message.
    const auto at = update ? positionOf(ctl) : std::optional(locationOf(m->text()));
    if (!at)
        co_return true;
    // The end time comes from the message, not from the update, so moving does not prolong a
    // share. With an end time of 5000, "locup" writes the new position and 5000 again; "locend"
    // writes the old position and kLiveShareEnded, and the test above then stops later updates.
    m->setText(liveLocationText(at->first, at->second, update ? until : kLiveShareEnded));
    const QString id = m->id();
    const QString text = m->text();
    if (MessageStore* store = m_effects.context().store()) {
        auto storing = store->updateMessageBody(conversationId, id, text);
        co_await std::move(storing);
    }
    co_return true;
}

QCoro::Task<bool> PeerMessageOps::markPaid(QString conversationId, QString target)
{
    Message* m = loaded(conversationId, target);
    if (m->mediaKind() != MediaKind::pay)
        co_return true;
    Json body = parseJson(m->text());
    // A body that is not a JSON object is left as it is, since there is nowhere to set the mark.
    if (!body.is_object())
        co_return true;
    // The other fields stay: {"n":5} becomes {"n":5,"paid":true}. Marking twice gives the same
    // body.
    body["paid"] = true;
    const QString text = qstr(body.dump());
    m->setText(text);
    const QString id = m->id();
    if (MessageStore* store = m_effects.context().store()) {
        auto storing = store->updateMessageText(conversationId, id, text);
        co_await std::move(storing);
    }
    logState(u"pay", u"marked_paid", Json { { "wire", target } });
    co_return true;
}

} // namespace velkani
