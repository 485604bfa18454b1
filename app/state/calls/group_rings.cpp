/*
 * Follows a group ring from its invitation to its end, keeping a timer per group and a record per
 * call id. An invitation creates both; an answer, decline, timeout or sibling's signal then passes
 * through _groupRingLanded or _groupRingOver, which write the log entry by taking the record out
 * of the map. That removal is what keeps one ring from being logged twice. An answer also starts a
 * detached join, which waits for the relay channel, asks the engine and posts a notice if it
 * fails. Code that resumes after an await checks the life token before it touches members.
 */
#include "app/state/calls/group_rings.h"

#include "app/calls/call_engine.h"
#include "app/calls/call_ids.h"
#include "app/calls/group_call_engine.h"
#include "app/l10n/lang.h"
#include "app/models/json_read.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/calls/call_log.h"
#include "app/state/calls/call_rings.h"
#include "app/state/calls/calls_hooks.h"
#include "app/state/common/state_log.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// No channel at all counts as not joined.
bool channelJoined(const CallsHooks& hooks)
{
    const RelayChannel* channel = hooks.channel();
    return channel && channel->joined();
}

} // namespace

GroupRings::GroupRings(const CallsHooks& hooks, CallLog& log, CallRings& rings)
    : m_hooks(hooks), m_log(log), m_callRings(rings)
{
}

// Assigning to the group's slot replaces a timer already there, so a group has one timer at most.
// The callback captures copies of both ids because it runs long after the caller's strings are
// gone.
void GroupRings::armRingTimer(const QString& groupId, const std::optional<QString>& callId)
{
    m_ringTimers[groupId] = Clock::instance().schedule(kRingTimeout, [this, groupId, callId] {
        // Kept until the next ring fires: the timer must not die while it runs.
        m_firedRing = std::move(m_ringTimers[groupId]);
        m_ringTimers.erase(groupId);
        _groupRingOver(groupId, u"timeout"_s, callId);
    });
}

QCoro::Task<> GroupRings::_ringForInvite(
    QString from, QString conversationId, Json ctl, std::optional<qint64> relayAtMs)
{
    // A conversation id is the group id behind a two-character prefix; timers and engine lookups
    // use the part without it.
    const QString gid = conversationId.mid(2);
    const std::optional<QString> cid = jsonread::text(jsonread::member(ctl, "cid"));
    const bool video = jsonread::isTrue(jsonread::member(ctl, "video"));
    // A second invitation in the same group starts the 45 seconds anew.
    m_ringTimers.erase(gid);
    // An invitation without a call id still rings, but has no record and so leaves no log entry
    // when it ends.
    if (cid)
        m_rings[*cid] = { relayAtMs.value_or(Clock::instance().nowMs()), gid, video };
    armRingTimer(gid, cid);
    const LifeToken::Watch life = m_life.watch();
    const QString label = m_hooks.groupSenderLabel ? m_hooks.groupSenderLabel(from) : from.left(6);
    if (m_hooks.insertNotice) {
        const QString notice = label + (video ? tx(u" started a video call"_s) : tx(u" started a call"_s));
        auto placing = m_hooks.insertNotice(conversationId, notice);
        co_await std::move(placing);
        // Placing the notice may outlast this object, so no member is read before this check.
        if (life.gone())
            co_return;
    }
    const std::optional<Conversation> group = m_hooks.groupConversation(gid);
    if (group && m_hooks.notifyMessage)
        m_hooks.notifyMessage(*group, (video ? u"🎥"_s : u"📞"_s) + tx(u" Group call started — join from the chat"_s));
    // An answer or decline the user gave before the invitation arrived.
    if (group && cid) {
        // Applied last because landing works on the timer and the record made above; run earlier,
        // it would find neither, and the ring would start after the user had already settled it.
        if (const std::optional<QString> armed = m_callRings._ringArmedFor(*cid))
            _groupRingLanded(*group, *armed == u"answer");
    }
    m_hooks.notify();
}

// Ends a ring without an action of the user here. The arguments are copies, so removing the timer
// can't invalidate them. Calling it again for the same call is harmless to the log, as the record
// is gone by then.
void GroupRings::_groupRingOver(QString groupId, QString why, std::optional<QString> callId)
{
    m_ringTimers.erase(groupId);
    const std::optional<QString> ringKey = callId ? std::optional<QString>(callCid(*callId)) : std::nullopt;
    if (ringKey)
        m_callRings._ringDone(*ringKey);
    GroupCallEngine& engine = m_hooks.groupEngine();
    // Skipped when the engine is active in this very call, which the engine's own record covers.
    // Both "timeout" and "ended" are logged as noAnswer.
    if (callId && !(engine.active() && engine.cid() == callId))
        _groupRingLogged(*callId, why == u"answered_elsewhere" ? u"answeredElsewhere"_s : u"noAnswer"_s);
    // With any call going on, the incoming-call surface isn't touched; the log entry above is
    // written all the same.
    if (m_hooks.engine().session() || engine.active())
        return;
    logState(u"gcall", u"ring_over", Json { { "why", why } });
    // Native rings and call surfaces of the key exist only on phones.
    if (!ringKey)
        m_hooks.cancelIncomingCall();
}

// Returns false, changing nothing, while a group call is active, when no ringing call matches the
// key, or when its group is unknown.
bool GroupRings::_groupRingAction(bool answer, std::optional<QString> ringKey)
{
    GroupCallEngine& engine = m_hooks.groupEngine();
    if (engine.active())
        return false;
    const std::optional<GroupCallInfo> target = engine.ringTarget(ringKey);
    if (!target)
        return false;
    const std::optional<Conversation> group = m_hooks.groupConversation(target->gid);
    if (!group)
        return false;
    logState(u"gcall", u"ring_target", Json { { "by_cid", ringKey && !ringKey->isEmpty() } });
    _groupRingLanded(*group, answer);
    return true;
}

// Shows the chat of the ringing call without answering it: the timer and the record stay, so the
// ring can still be answered, declined or time out.
void GroupRings::_groupRingOpen(std::optional<QString> ringKey)
{
    GroupCallEngine& engine = m_hooks.groupEngine();
    if (engine.active())
        return;
    const std::optional<GroupCallInfo> target = engine.ringTarget(ringKey);
    const std::optional<Conversation> group = target ? m_hooks.groupConversation(target->gid) : std::nullopt;
    if (!group)
        return;
    logState(u"gcall", u"ring_open");
    m_hooks.openConversation(group->contact().id());
    m_hooks.notify();
}

// Common end of an answer and a decline, whether given during the ring or armed before it. The
// ring is noted before the join starts, so the record is settled by the user's choice and not by
// how the join turns out.
void GroupRings::_groupRingLanded(const Conversation& conversation, bool answer)
{
    m_callRings._disarmRing();
    logState(u"gcall", u"ring_applied", Json { { "answer", answer } });
    _gRingNoted(conversation, answer);
    m_hooks.cancelIncomingCall();
    if (!answer)
        return;
    const QString gid = conversation.contact().id().mid(2);
    m_ringTimers.erase(gid);
    // QCoro starts the coroutine at the call and it runs on after this handle is dropped. Its
    // group id is therefore taken by value, and its failures are handled inside it, since nobody
    // awaits the result.
    auto joining = _joinAnsweredGroup(gid);
    Q_UNUSED(joining);
    m_hooks.openConversation(conversation.contact().id());
    m_hooks.revealWindow();
    m_hooks.notify();
}

// An answer drops the record unlogged, a decline turns it into a "declined" entry. If the engine
// no longer knows the group's call, the record stays as it is.
void GroupRings::_gRingNoted(const Conversation& conversation, bool answered)
{
    const std::optional<GroupCallInfo> call = m_hooks.groupEngine().infoFor(conversation.contact().id().mid(2));
    if (!call)
        return;
    if (answered)
        forgetRing(call->cid);
    else
        _groupRingLogged(call->cid, u"declined"_s);
}

// Does nothing without a record. The record is copied out before the erase, which would leave the
// iterator dangling.
void GroupRings::_groupRingLogged(const QString& callId, const QString& reason)
{
    const auto found = m_rings.find(callId);
    if (found == m_rings.end())
        return;
    const GroupRingRecord ring = found->second;
    m_rings.erase(found);
    m_log._recordGroupCall(ring.gid, callId, false, 0, true, reason, ring.at, ring.video);
}

// Lets one answered join run at a time; a second answer is dropped meanwhile, even for another
// group. The flag must be cleared on each path where the object still lives, or later answers
// would be ignored.
QCoro::Task<> GroupRings::_joinAnsweredGroup(QString groupId)
{
    if (m_answeredJoinRunning) {
        logState(u"gcall", u"answer_join_dup");
        co_return;
    }
    m_answeredJoinRunning = true;
    const LifeToken::Watch life = m_life.watch();
    try {
        auto joining = _joinAnsweredGroupOnce(groupId);
        co_await std::move(joining);
    } catch (const StateGone&) {
        // The object is gone here, so even the flag must not be written.
        co_return;
    } catch (const std::exception& error) {
        logState(u"error", u"gcall_answer_join_fail", Json { { "err", error.what() } });
    }
    if (!life.gone())
        m_answeredJoinRunning = false;
}

// Waits, then throws StateGone if this object went away meanwhile, which spares the polling loops
// a check of their own.
QCoro::Task<> GroupRings::pause(std::chrono::milliseconds span)
{
    const LifeToken::Watch life = m_life.watch();
    co_await delayFor(span);
    life.check();
}

QCoro::Task<> GroupRings::_joinAnsweredGroupOnce(QString groupId)
{
    // Waits at most 60 × 250 ms = 15 s for the channel, then tries the join anyway.
    for (int check = 0; check < kChannelChecks && !channelJoined(m_hooks); ++check) {
        auto waiting = pause(kJoinCheckEvery);
        co_await std::move(waiting);
    }
    GroupCallEngine& engine = m_hooks.groupEngine();
    // The user may have joined by another way during the wait; a second join is then not needed.
    if (engine.active() && engine.gid() == groupId) {
        logState(u"gcall", u"answer_join_raced");
        co_return;
    }
    const bool resumed = m_hooks.foreground();
    bool ok = false;
    std::optional<QString> error;
    try {
        auto joining = engine.join(groupId, resumed);
        ok = co_await std::move(joining);
    } catch (const StateGone&) {
        // Passed on so that the caller stops without touching members; handled as a plain failure,
        // the code below would go on using them.
        throw;
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    if (!ok) {
        // A refused join may mean that another attempt is still entering. It gets up to 40 × 250
        // ms = 10 s, and if it ends in this group, that counts as joined and no failure notice is
        // shown.
        for (int check = 0; check < kEnteringChecks && engine.entering(); ++check) {
            auto waiting = pause(kJoinCheckEvery);
            co_await std::move(waiting);
        }
        if (engine.active() && engine.gid() == groupId) {
            logState(u"gcall", u"answer_join_raced");
            co_return;
        }
    }
    Json data { { "resumed", resumed }, { "joined", channelJoined(m_hooks) } };
    if (error)
        data["err"] = *error;
    logState(u"gcall", ok ? u"answer_join" : u"answer_join_fail", data);
    if (ok)
        m_hooks.requestGroupCallScreen(groupId);
    else
        engine.noteForChat(groupJoinFailNotice(failureOf(groupId, error.has_value())));
    m_hooks.notify();
}

// The first match wins: a full call while the user is in another one reads as full, and an unknown
// call reads as ended whatever the other fields say.
QString groupJoinFailNotice(const GroupJoinFailure& failure)
{
    if (!failure.callKnown)
        return tx(u"That call has ended."_s);
    if (failure.full)
        return failure.video ? tx(u"This video call is full."_s) : tx(u"This call is full."_s);
    if (failure.inOtherCall)
        return tx(u"You are already in another call — leave it to join this one."_s);
    return failure.threw
        ? tx(u"Could not join the call — check the microphone permission and your connection, then try again."_s)
        : tx(u"Could not join the call. Try again."_s);
}

// Meant for the moment after a failed join: the caller has already returned if the engine is
// active in this group, so an active engine here means another group's call.
GroupJoinFailure GroupRings::failureOf(const QString& groupId, bool threw)
{
    GroupCallEngine& engine = m_hooks.groupEngine();
    const std::optional<GroupCallInfo> call = engine.infoFor(groupId);
    return GroupJoinFailure { call.has_value(), call && engine.isFull(*call), call && call->video,
        m_hooks.engine().session() != nullptr || engine.active(), threw };
}

// Handles the three copied kinds and ignores the rest. An invite never rings here, and a leave
// without a true "end" keeps the ring going, since others may still be in the call.
void GroupRings::_onSiblingGroupCall(const QString& groupId, const Json& signal, std::optional<qint64> relayAtMs)
{
    const QString kind = jsonread::text(jsonread::member(signal, "kind")).value_or(QString());
    if (kind != u"invite" && kind != u"join" && kind != u"leave")
        return;
    // The engine learns of the signal first, so that _groupRingOver below decides on its updated
    // state.
    m_hooks.groupEngine().onSiblingCtl(signal, relayAtMs);
    const std::optional<QString> cid = jsonread::text(jsonread::member(signal, "cid"));
    if (!cid)
        return;
    if (kind == u"join")
        _groupRingOver(groupId, u"answered_elsewhere"_s, cid);
    else if (kind == u"leave" && jsonread::isTrue(jsonread::member(signal, "end")))
        _groupRingOver(groupId, u"ended"_s, cid);
}

void GroupRings::_onGroupCallPhase()
{
    GroupCallEngine& engine = m_hooks.groupEngine();
    const bool active = engine.active();
    // Acts on a change between idle and active only; phase changes within a running call pass
    // without effect.
    if (active == m_groupCallActive)
        return;
    m_groupCallActive = active;
    if (!active)
        return;
    if (const std::optional<GroupCallInfo> call = engine.gid() ? engine.infoFor(*engine.gid()) : std::nullopt)
        m_callRings._ringDone(callCid(call->cid));
    // Stops the timers of all groups, not just of the one joined.
    m_ringTimers.clear();
    if (!m_hooks.engine().session())
        m_hooks.cancelIncomingCall();
}

} // namespace velkani
