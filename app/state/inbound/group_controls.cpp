/*
 * Applies controls sent into a group chat, by another member or by one of the user's own devices
 * (selfSync). applyGroupControl checks the group and the membership, then picks a handler by op.
 * Ops that name a message by "target" go to onTargetOp, which changes the loaded message and the
 * store, or on to applyGroupControlToDb when the message is not loaded. The handlers are
 * coroutines, so they take their arguments by value and look a conversation up again after a wait
 * instead of keeping a pointer to it.
 */
#include "app/state/inbound/group_controls.h"

#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/l10n/lang.h"
#include "app/models/json_read.h"
#include "app/state/chats/disappear_label.h"
#include "app/state/common/state_log.h"
#include "app/state/common/stored_control_texts.h"
#include "app/state/inbound/poll_votes.h"
#include "app/util/json_parse.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString textAt(const Json& map, const char* key)
{
    return jsonread::text(jsonread::member(map, key)).value_or(QString());
}

// The reaction of ctl "emoji", empty to remove the sender's entry; none
// when it is too long to take.
std::optional<QString> reactionOf(const Json& ctl)
{
    const QString emoji = textAt(ctl, "emoji");
    if (emoji.size() > GroupControls::kMaxReactionLength)
        return std::nullopt;
    return emoji;
}

void react(QMap<QString, QString>& reactions, const QString& from, const QString& emoji)
{
    if (emoji.isEmpty())
        reactions.remove(from);
    else
        reactions.insert(from, emoji);
}

// The stored reactions are JSON text inside the row; a value that does not parse to an object
// gives an empty map, so the reaction being applied then becomes the only entry.
QMap<QString, QString> rowReactions(const Json& row)
{
    QMap<QString, QString> reactions;
    const Json map = parseJson(textAt(row, "reactions_by"));
    if (map.is_object()) {
        for (const auto& [member, emoji] : map.items())
            reactions.insert(qstr(member), jsonread::textForm(&emoji));
    }
    return reactions;
}

// The age of a call invitation in seconds, and whether the relay's time gave it.
struct InviteAge {
    std::optional<qint64> seconds;
    bool byRelay = false;
};

// Only an invitation has an age, so other kinds never count as stale. The relay's time is
// preferred and is in milliseconds, while the sender's "ts" is in seconds: at nowMs 1045500 a
// relay time of 1000000 gives 45500 / 1000 = 45, and a ts of 1000 gives 1045 - 1000 = 45. With
// neither, the age is unknown and the caller lets the invitation through.
InviteAge inviteAge(const Json& ctl, std::optional<qint64> relayAtMs)
{
    if (textAt(ctl, "kind") != u"invite")
        return {};
    const qint64 nowMs = Clock::instance().nowMs();
    if (relayAtMs)
        return { (nowMs - *relayAtMs) / 1000, true };
    if (const auto ts = jsonread::number(jsonread::member(ctl, "ts")))
        return { nowMs / 1000 - *ts, false };
    return {};
}

} // namespace

GroupControls::GroupControls(
    ControlContext context, StoredControlEffects& effects, TypingTimers& typing, GroupControlSeams seams)
    : m_context(std::move(context)), m_effects(effects), m_typing(typing), m_seams(std::move(seams))
{
}

QCoro::Task<> GroupControls::applyGroupControl(
    QString from, QString conversationId, Json ctl, GroupControlOptions options)
{
    Conversation* c = findConversation(m_context, conversationId);
    if (!c || !c->group())
        co_return;
    const Group group = *c->group();
    // A control from someone outside the group ends here without a log; the user's own synced
    // controls are exempt.
    if (!options.selfSync && !group.isMember(from))
        co_return;
    // The ops with a branch of their own are tested first, so "target" is looked at only for the
    // rest; an op with neither is ignored.
    const QString op = textAt(ctl, "op");
    try {
        if (op == u"echo_cascade") {
            // Only an admin brings the group along; the user's own copy changes nothing here.
            if (!options.selfSync && group.isAdmin(from) && m_seams.onEchoCascade) {
                auto cascading = m_seams.onEchoCascade(from, conversationId, ctl);
                co_await std::move(cascading);
            }
        } else if (op == u"gcall") {
            auto signalling = onCallControl(from, conversationId, ctl, options);
            co_await std::move(signalling);
        } else if (op == u"typing") {
            if (!options.selfSync)
                m_typing.memberTyping(conversationId, from, jsonread::isTrue(jsonread::member(ctl, "on")));
        } else if (op == u"grp_read") {
            if (!options.selfSync) {
                auto reading = onGroupRead(from, conversationId, ctl);
                co_await std::move(reading);
            }
        } else if (op == u"disappear") {
            if (options.selfSync || group.isAdmin(from)) {
                auto setting = onDisappear(from, conversationId, ctl, options.selfSync);
                co_await std::move(setting);
            }
        } else if (const auto target = jsonread::text(jsonread::member(ctl, "target"))) {
            auto applying = onTargetOp(from, conversationId, ctl, *target, options.selfSync);
            co_await std::move(applying);
        }
    } catch (const std::exception& e) {
        // A failed store write ends this control only; the inbound road goes on.
        logState(u"error", u"group_ctl_fail", { { "op", op }, { "err", e.what() } });
    }
}

QCoro::Task<> GroupControls::onCallControl(QString from, QString conversationId, Json ctl, GroupControlOptions options)
{
    // The group id is the conversation id without its first two characters, so "xxabc" gives
    // "abc". A control without a gid compares unequal and is refused as well.
    const QString gid = conversationId.mid(2);
    // A signal names its group itself; one of another group is not this group's to change.
    if (jsonread::text(jsonread::member(ctl, "gid")) != gid) {
        logState(u"gcall", u"gid_mismatch");
        co_return;
    }
    if (options.selfSync) {
        // A call the user took part in from another own device rings nothing here.
        if (m_seams.siblingGroupCallCtl)
            m_seams.siblingGroupCallCtl(gid, ctl, options.relayAtMs);
        co_return;
    }
    const InviteAge age = inviteAge(ctl, options.relayAtMs);
    if (age.seconds && *age.seconds > kInviteFreshSeconds) {
        logState(u"gcall", u"invite_stale", { { "age_s", *age.seconds }, { "by", age.byRelay ? "relay" : "caller" } });
        // Native ringing and call surfaces of the stale call exist only on phones.
        co_return;
    }
    const QString kind = textAt(ctl, "kind");
    const std::optional<QString> cid = jsonread::text(jsonread::member(ctl, "cid"));
    // Asked before the hand-over, which may make the call known. Only a call unknown until now
    // rings below, so a repeated invitation to a known call does not ring again.
    const bool knew = cid && m_seams.knowsGroupCall && m_seams.knowsGroupCall(gid, *cid);
    if (m_seams.groupCallCtl) {
        auto handing = m_seams.groupCallCtl(from, ctl, options.relayAtMs);
        co_await std::move(handing);
    }
    // The ring follows the engine, so an answer given before the invitation
    // arrived finds the call to join.
    if (kind == u"invite" && cid && !knew && m_seams.ringForInvite) {
        auto ringing = m_seams.ringForInvite(from, conversationId, ctl, options.relayAtMs);
        co_await std::move(ringing);
    }
    // Asked again because the hand-over may have changed the answer. When one member leaves a call
    // that is still known, the ring goes on; it stops when the control says "end", when the call
    // is no longer known, or when no cid came.
    const bool known = cid && m_seams.knowsGroupCall && m_seams.knowsGroupCall(gid, *cid);
    if (kind == u"leave" && (jsonread::isTrue(jsonread::member(ctl, "end")) || !known) && m_seams.ringOver)
        m_seams.ringOver(gid, u"ended"_s, cid);
}

// Adds the reader to each of the user's own loaded messages named in "targets"; a message turns
// read only once every other member has read it. With others A, B and C, reads by A and B leave
// the status alone and C's read changes it. The group is used without a check, because
// applyGroupControl has tested it and nothing suspends in between.
QCoro::Task<> GroupControls::onGroupRead(QString from, QString conversationId, Json ctl)
{
    const std::optional<QString> me = m_context.ownAccountId();
    const Json* targets = jsonread::member(ctl, "targets");
    Conversation* c = findConversation(m_context, conversationId);
    if (!me || !c || !targets || !targets->is_array())
        co_return;
    const QStringList others = c->group()->othersExcept(*me);
    // The changes are made in memory first: the conversation may move while
    // the store writes.
    std::vector<std::pair<Message, bool>> changed;
    for (const Json& each : *targets) {
        const auto wire = jsonread::text(&each);
        if (!wire)
            continue;
        QList<Message>& messages = c->messages();
        const auto m = std::find_if(
            messages.begin(), messages.end(), [&](const Message& m) { return m.mine() && m.wireId() == *wire; });
        // A member already counted is skipped, so a repeated report or a wire id listed twice
        // causes no second write.
        if (m == messages.end() || m->readBy().contains(from))
            continue;
        m->readBy().insert(from);
        const bool allRead = std::all_of(
            others.cbegin(), others.cend(), [&](const QString& member) { return m->readBy().contains(member); });
        const bool turnsRead = allRead && m->status() != MessageStatus::read;
        if (turnsRead)
            m->setStatus(MessageStatus::read);
        changed.emplace_back(*m, turnsRead);
    }
    if (changed.empty())
        co_return;
    MessageStore* store = m_context.store();
    for (const auto& [m, turnsRead] : changed) {
        if (store) {
            auto storing = store->setReadBy(conversationId, m.id(), m.readBy());
            co_await std::move(storing);
        }
        // Only a message that has just turned read gets its status written and stamped; for the
        // others the new reader is all there is to store.
        if (!turnsRead)
            continue;
        if (store) {
            auto marking = store->updateMessageStatus(conversationId, m.id(), MessageStatus::read);
            co_await std::move(marking);
        }
        auto stamping = m_effects.stampReceipt(conversationId, m.id(), MessageStatus::read);
        co_await std::move(stamping);
    }
    logState(u"group", u"read_in", { { "from", from }, { "n", targets->size() } });
    m_context.notify();
}

QCoro::Task<> GroupControls::onDisappear(QString from, QString conversationId, Json ctl, bool selfSync)
{
    // A missing or unreadable "sec" counts as 0, which like a negative value turns the timer off:
    // the chat's entry is erased rather than kept as 0.
    const qint64 seconds = jsonread::number(jsonread::member(ctl, "sec")).value_or(0);
    if (m_seams.disappearing) {
        std::map<QString, qint64>& timers = m_seams.disappearing();
        if (seconds > 0)
            timers[conversationId] = seconds;
        else
            timers.erase(conversationId);
    }
    if (m_seams.saveDisappearing) {
        auto saving = m_seams.saveDisappearing();
        co_await std::move(saving);
    }
    // "You" for the user's own devices, else what senderLabel gives, else the first six characters
    // of `from`.
    const QString label = selfSync ? tx(u"You"_s) : m_seams.senderLabel ? m_seams.senderLabel(from) : from.left(6);
    const QString notice = seconds > 0 ? label + tx(u" set disappearing messages to "_s) + tx(disappearLabel(seconds))
                                       : label + tx(u" turned off disappearing messages"_s);
    if (m_seams.insertNotice) {
        auto placing = m_seams.insertNotice(conversationId, notice);
        co_await std::move(placing);
    }
    logState(u"group", u"disappear_recv", { { "sec", seconds } });
    m_context.notify();
}

// The react, edit, location and poll branches change a copy, put it back with keep and only then
// write the store, so memory is up to date before the first wait. An op that is refused returns
// early, which skips the log and the notify at the end.
QCoro::Task<> GroupControls::onTargetOp(QString from, QString conversationId, Json ctl, QString target, bool selfSync)
{
    Conversation* c = findConversation(m_context, conversationId);
    Message* loaded = c ? findByWire(*c, target) : nullptr;
    if (!loaded) {
        auto applying = applyGroupControlToDb(conversationId, from, ctl, target, selfSync);
        co_await std::move(applying);
        co_return;
    }
    // A copy: the conversation may move while the store writes.
    Message m = *loaded;
    const QString op = textAt(ctl, "op");
    // Tested before the branches, so a kept original is neither removed nor rewritten; reactions
    // and votes still apply to it.
    if ((op == u"unsend" || op == u"edit") && !selfSync && m_effects.keepsOriginalOf(from, m.seenAt())) {
        logState(u"trust", u"kept_original", { { "op", op }, { "grp", true } });
        co_return;
    }
    // The ownership rule for unsend, edit, late cards and live positions: a synced control may
    // touch only the user's own messages, and a member's control only messages that member sent.
    // Reactions and poll votes skip it, as members act on each other's messages there.
    const bool entitled = selfSync ? m.mine() : !m.mine() && m.senderId() == from;
    MessageStore* store = m_context.store();
    // Finds the message anew by its wire id; if it is no longer loaded, the change is not kept in
    // memory but the store is still written.
    const auto keep = [&](const Message& changed) {
        if (Conversation* now = findConversation(m_context, conversationId))
            if (Message* there = findByWire(*now, target))
                *there = changed;
    };
    if (op == u"unsend") {
        if (!entitled)
            co_return;
        auto retracting = m_effects.retractUnread(conversationId, target, m);
        co_await std::move(retracting);
        // Looked up again after the wait above and matched by id, since `loaded` may no longer
        // point at the message.
        if (Conversation* now = findConversation(m_context, conversationId))
            now->messages().removeIf([&](const Message& each) { return each.id() == m.id(); });
        VelkaniStorage::instance().deleteSealed(StoredControlEffects::mediaFileOf(m));
        if (store) {
            auto deleting = store->deleteMessage(conversationId, m.id());
            co_await std::move(deleting);
        }
        if (m_effects.seams().focusSourceGone)
            m_effects.seams().focusSourceGone(conversationId, m);
    } else if (op == u"react") {
        const auto emoji = reactionOf(ctl);
        if (!emoji)
            co_return;
        react(m.reactionsBy(), from, *emoji);
        keep(m);
        if (store) {
            auto storing = store->setReactionsBy(conversationId, m.id(), m.reactionsBy());
            co_await std::move(storing);
        }
    } else if (op == u"edit") {
        const QString text = textAt(ctl, "text");
        // Text of blanks only is refused, while accepted text is stored untrimmed; a message
        // marked deleted takes no edit.
        if (!entitled || text.trimmed().isEmpty() || m.deleted())
            co_return;
        m.setText(text);
        m.setEdited(true);
        keep(m);
        if (store) {
            auto storing = store->updateMessageText(conversationId, m.id(), text);
            co_await std::move(storing);
        }
        if (m_effects.seams().focusSourceChanged)
            m_effects.seams().focusSourceChanged(conversationId, m);
        // An edit synced from the user's own device changes a message that is mine, so it raises
        // no notification.
        if (!m.mine() && m_effects.seams().notifyMessage)
            m_effects.seams().notifyMessage(conversationId, m.preview(), target, true);
    } else if (op == u"lp") {
        const auto card = LinkPreview::fromJson(ctl.value("lp", Json()));
        if (!entitled || !card)
            co_return;
        auto attaching = m_effects.attachLateCard(conversationId, target, *card);
        co_await std::move(attaching);
    } else if (op == u"locup" || op == u"locend") {
        // The end time is read from the message text itself; at or below kLiveShareEnded the share
        // is over and takes no further locup or locend.
        const qint64 until = liveUntilOf(m.text());
        if (!entitled || m.mediaKind() != MediaKind::location || until <= kLiveShareEnded)
            co_return;
        // A locup brings a new position but keeps the end time, so it cannot prolong the share; a
        // locend keeps the last position and writes kLiveShareEnded as the end time.
        const auto at = op == u"locup" ? positionOf(ctl) : locationOf(m.text());
        if (!at)
            co_return;
        m.setText(liveLocationText(at->first, at->second, op == u"locup" ? until : kLiveShareEnded));
        keep(m);
        if (store) {
            auto storing = store->updateMessageBody(conversationId, m.id(), m.text());
            co_await std::move(storing);
        }
    } else if (op == u"poll_vote") {
        const auto voted
            = m.mediaKind() == MediaKind::poll ? PollVotes::applyPollVote(m.text(), from, ctl) : std::nullopt;
        if (!voted)
            co_return;
        m.setText(*voted);
        keep(m);
        if (store) {
            auto storing = store->updateMessageBody(conversationId, m.id(), *voted);
            co_await std::move(storing);
        }
    } else {
        co_return;
    }
    logState(u"group", u"ctl_recv", { { "op", op } });
    m_context.notify();
}

// Applies the op to the stored row of a message that is not loaded, under the same ownership rule
// as onTargetOp. An op the sender is not entitled to falls through to the last branch and returns
// without a log.
QCoro::Task<> GroupControls::applyGroupControlToDb(
    QString conversationId, QString from, Json ctl, QString target, bool selfSync)
{
    MessageStore* store = m_context.store();
    if (!store)
        co_return;
    auto lookup = store->messageByWire(conversationId, target);
    const std::optional<Json> row = co_await std::move(lookup);
    const QString op = textAt(ctl, "op");
    if (!row) {
        // The message may still be on its way, so a member's unsend is noted together with its
        // sender. No ownership test is possible yet, as there is no row to compare with.
        if (op == u"unsend" && !selfSync)
            m_effects.noteDeletedAhead(from, target);
        co_return;
    }
    if ((op == u"unsend" || op == u"edit") && !selfSync && m_effects.keepsOriginalRow(from, *row)) {
        logState(u"trust", u"kept_original", { { "op", op }, { "grp", true } });
        co_return;
    }
    const bool mine = jsonread::number(jsonread::member(*row, "mine")) == 1;
    const bool entitled = selfSync ? mine : !mine && textAt(*row, "sender_id") == from;
    const QString id = textAt(*row, "id");
    if (op == u"unsend" && entitled) {
        // There is no Message object here, so whether the message is the user's own is passed
        // separately.
        auto retracting = m_effects.retractUnread(conversationId, target, std::nullopt, mine);
        co_await std::move(retracting);
        m_effects.deleteRowMedia(*row);
        auto deleting = store->deleteMessage(conversationId, id);
        co_await std::move(deleting);
    } else if (op == u"react") {
        const auto emoji = reactionOf(ctl);
        if (!emoji)
            co_return;
        QMap<QString, QString> reactions = rowReactions(*row);
        react(reactions, from, *emoji);
        // The whole map is read, changed and written back, so the other members' reactions
        // survive.
        auto storing = store->setReactionsBy(conversationId, id, reactions);
        co_await std::move(storing);
    } else if (op == u"edit" && entitled) {
        const QString text = textAt(ctl, "text");
        if (text.trimmed().isEmpty())
            co_return;
        auto storing = store->updateMessageText(conversationId, id, text);
        co_await std::move(storing);
    } else if (op == u"lp" && entitled) {
        auto attaching = m_effects.attachLateCardToRow(conversationId, *row, ctl);
        co_await std::move(attaching);
    } else if (op == u"poll_vote"
        && jsonread::number(jsonread::member(*row, "media_kind")) == static_cast<qint64>(MediaKind::poll)) {
        const auto voted = PollVotes::applyPollVote(textAt(*row, "body"), from, ctl);
        if (!voted)
            co_return;
        auto storing = store->updateMessageBody(conversationId, id, *voted);
        co_await std::move(storing);
    } else {
        co_return;
    }
    logState(u"group", u"ctl_db_apply", { { "op", op } });
}

} // namespace velkani
