// Group call signals from members and from my own other devices: the known
// call registry, join nonces, stale entries and hand-off, and the offer
// decision before a leg answers.

#include "app/calls/call_signal_fields.h"
#include "app/calls/group_call_engine.h"
#include "app/calls/group_call_ids.h"
#include "app/l10n/lang.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using signal_fields::flagAt;
using signal_fields::textAt;

// A nonce of the nonce form, or none for anything else.
std::optional<QString> nonceAt(const Json& signal, const char* key)
{
    // Callers cannot tell a missing nonce from a malformed one here; acceptable has already
    // refused signals whose jn or sn is present but malformed.
    const std::optional<QString> nonce = textAt(signal, key);
    return nonce && isJoinNonce(*nonce) ? nonce : std::nullopt;
}

// `theirs` is older than `known`, by their millisecond parts.
bool olderNonce(const QString& theirs, const QString& known)
{
    // A negative time on either side gives false, and so do equal times. Only a nonce proven older
    // is treated as stale: 4000 against a known 5000 is older, 5000 against 5000 is not.
    const qint64 ms = joinNonceMs(theirs);
    return ms >= 0 && ms < joinNonceMs(known);
}

} // namespace

// The gate for both entry points, handleCtl and onSiblingCtl. Handlers dereference kind, gid and
// cid without a test because this has checked them.
bool GroupCallEngine::acceptable(const Json& signal) const
{
    if (!signal.is_object() || !textAt(signal, "kind"))
        return false;
    const std::optional<QString> gid = textAt(signal, "gid");
    const std::optional<QString> cid = textAt(signal, "cid");
    if (!gid || !cid)
        return false;
    const char* wrong = !isGroupCallGroupId(*gid) ? "gid" : !isGroupCallId(*cid) ? "cid" : nullptr;
    // Nonces are optional, but one that is present must be well formed. The first bad field stops
    // the search, and the log gets its name without its value.
    for (const char* key : { "jn", "sn" }) {
        if (!wrong && signal.contains(key) && !nonceAt(signal, key))
            wrong = key;
    }
    if (wrong) {
        log(u"signal_dropped"_s, Json { { "field", wrong } });
        return false;
    }
    return true;
}

bool GroupCallEngine::inCall(const QString& cid) const
{
    // An unset m_cid equals no id, so this is false until a call id is there.
    return active() && m_cid == cid;
}

QCoro::Task<> GroupCallEngine::handleCtl(QString from, Json signal, std::optional<qint64> relayAtMs)
{
    if (!acceptable(signal))
        co_return;
    const QString kind = *textAt(signal, "kind");
    const QString cid = *textAt(signal, "cid");
    const std::optional<QString> mine = me();
    const bool mineCall = inCall(cid);
    // Any acceptable signal of my call counts as a sign of life, whatever its kind and even if it
    // is dropped further down.
    if (mineCall && from != mine)
        m_lastHeardMs[from] = Clock::instance().nowMs();
    if (kind == u"invite") {
        onInvite(from, signal, relayAtMs);
    } else if (kind == u"join") {
        auto joining = onJoin(from, signal);
        co_await std::move(joining);
    } else if (kind == u"leave") {
        onLeave(from, signal);
    } else if (kind == u"offer" || kind == u"answer" || kind == u"ice") {
        // Negotiation signals must be addressed to me and come from another member who has not
        // left. After a leave, late ones are dropped until a new join takes the member out of
        // m_gonePeers.
        if (!mineCall || textAt(signal, "to") != mine || m_gonePeers.contains(from) || from == mine)
            co_return;
        std::function<QCoro::Task<>()> operation;
        if (kind == u"offer")
            operation = [this, from, signal] { return onOffer(from, signal); };
        else if (kind == u"answer")
            operation = [this, from, signal] { return onAnswer(from, signal); };
        else
            operation = [this, from, signal] { return onIce(from, signal); };
        // The member's operations run through one chain, so an ICE candidate is not handled in the
        // middle of the offer that came before it.
        auto running = peerOp(from, std::move(operation));
        co_await std::move(running);
    } else if (kind == u"mk_off") {
        if (mineCall && textAt(signal, "to") == mine) {
            if (const auto found = m_legs.find(from); found != m_legs.end())
                legE2eeFallback(from, found->second, u"peer"_s, false);
        }
    } else if (kind == u"gscreen_on" || kind == u"gscreen_off") {
        if (mineCall) {
            if (kind == u"gscreen_on")
                m_sharingPeers.insert(from);
            else
                m_sharingPeers.remove(from);
            notifyListeners();
        }
    } else if (kind == u"gmute") {
        if (mineCall) {
            if (flagAt(signal, "on"))
                m_mutedPeers.insert(from);
            else
                m_mutedPeers.remove(from);
            notifyListeners();
        }
    } else if (kind.startsWith(u"grec_")) {
        if (mineCall && from != mine)
            onRecordingSignal(from, kind, signal);
    } else if (kind == u"gcam") {
        if (mineCall) {
            // A member moves from one set to the other, so is in at most one of them. Being in
            // neither means that no camera signal has been heard from them.
            const bool off = flagAt(signal, "off");
            (off ? m_cameraOffPeers : m_cameraOnPeers).insert(from);
            (off ? m_cameraOnPeers : m_cameraOffPeers).remove(from);
            notifyListeners();
        }
    }
}

void GroupCallEngine::onInvite(const QString& from, const Json& signal, std::optional<qint64> relayAtMs)
{
    const QString gid = *textAt(signal, "gid");
    const QString cid = *textAt(signal, "cid");
    const bool video = flagAt(signal, "video");
    if (active() && m_gid == gid && m_cid != cid) {
        log(u"invite_other_call"_s);
        if (ringDone)
            ringDone(cid);
        return;
    }
    const GroupCallInfo* call = known(gid);
    // A repeated invite for a known call leaves the entry alone, so the members and start time
    // gathered so far survive. The relay time is in milliseconds and the start in whole seconds:
    // 90500 becomes 90.
    if (!call || call->cid != cid) {
        std::optional<qint64> startedAt;
        if (relayAtMs)
            startedAt = *relayAtMs / 1000;
        m_calls[gid] = std::make_shared<GroupCallInfo>(gid, cid, video, QSet<QString> { from }, startedAt);
    }
    if (const std::optional<QString> jn = nonceAt(signal, "jn"))
        m_peerNonces[from] = *jn;
    log(u"invite_in"_s, Json { { "cid", cid.left(6) }, { "video", video } });
    notifyListeners();
}

QCoro::Task<> GroupCallEngine::onJoin(QString from, Json signal)
{
    const QString gid = *textAt(signal, "gid");
    const QString cid = *textAt(signal, "cid");
    const std::optional<QString> mine = me();
    GroupCallInfo* call = known(gid);
    if (!call || call->cid != cid) {
        // Another call id in the group of my own call is ignored; registering it would overwrite
        // the entry my call relies on.
        if (active() && m_gid == gid)
            co_return;
        m_calls[gid] = std::make_shared<GroupCallInfo>(gid, cid, flagAt(signal, "video"), QSet<QString>());
        call = m_calls[gid].get();
    }
    const std::optional<QString> jn = nonceAt(signal, "jn");
    const auto knownNonce = m_peerNonces.find(from);
    // A stale join still counts the member as present, but it touches neither their leg nor the
    // known nonce.
    const bool stale = jn && knownNonce != m_peerNonces.end() && olderNonce(*jn, knownNonce->second);
    const bool mineCall = inCall(cid) && from != mine;
    // A member in the call connects to nobody beyond the cap.
    if (mineCall && !stale && !call->members.contains(from) && call->members.size() - 1 >= capFor(call->video)) {
        log(u"join_over_cap"_s, Json { { "n", call->members.size() } });
        co_return;
    }
    call->add(from);
    if (mineCall) {
        const auto leg = m_legs.find(from);
        // With a nonce, the same nonce and an existing connection mean a repeat. Without one, the
        // leg must be connected to count as a repeat; otherwise it is rebuilt.
        if (stale) {
            log(u"join_stale_session"_s);
        } else if (leg != m_legs.end() && leg->second->pc
            && (jn ? knownNonce != m_peerNonces.end() && knownNonce->second == *jn : leg->second->connected)) {
            log(u"join_again"_s, Json { { "nonce", jn.has_value() } });
        } else {
            // Has to come before connecting, because handleCtl drops the answer and candidates of
            // a member listed as gone.
            m_gonePeers.remove(from);
            if (jn)
                m_peerNonces[from] = *jn;
            if (leg != m_legs.end()) {
                log(u"rejoin"_s, Json { { "had_leg", leg->second->pc != nullptr } });
                dropLeg(from);
            }
            // A newcomer cannot have heard a mute sent before they joined, so it is sent again.
            if (m_muted)
                send(Json { { "kind", "gmute" }, { "cid", *m_cid }, { "on", true } });
            recordingMemberJoined(from);
            // Connecting can take long enough for the engine to go away, and notifyListeners at
            // the end must not run on a destroyed one.
            const std::weak_ptr<const bool> life = m_life;
            auto connecting = peerOp(from, [this, from] { return connectTo(from); });
            co_await std::move(connecting);
            if (life.expired())
                co_return;
        }
    }
    notifyListeners();
}

void GroupCallEngine::forgetMemberStates(const QString& member)
{
    m_sharingPeers.remove(member);
    m_mutedPeers.remove(member);
    m_cameraOffPeers.remove(member);
    m_cameraOnPeers.remove(member);
}

// Removes the member from the registry for any call, and takes down their leg and states when it
// is my call.
void GroupCallEngine::onLeave(const QString& from, const Json& signal)
{
    const QString gid = *textAt(signal, "gid");
    const QString cid = *textAt(signal, "cid");
    const std::optional<QString> mine = me();
    const std::optional<QString> jn = nonceAt(signal, "jn");
    // A leave from an old session can arrive after the member has rejoined. With 5000 known, a
    // leave carrying 4000 is dropped, so the new leg stays up.
    if (const auto knownNonce = m_peerNonces.find(from);
        jn && from != mine && knownNonce != m_peerNonces.end() && olderNonce(*jn, knownNonce->second)) {
        log(u"leave_stale_session"_s);
        return;
    }
    bool wasIn = false;
    if (GroupCallInfo* call = known(gid); call && call->cid == cid) {
        wasIn = call->members.remove(from);
        const bool mineStill = active() && m_cid == cid;
        if (call->members.isEmpty() || (flagAt(signal, "end") && !mineStill))
            m_calls.erase(gid);
    }
    if (inCall(cid)) {
        closeLeg(from);
        forgetPeer(from);
        m_gonePeers.insert(from);
        // With the nonce forgotten, the member's next join is not measured against the session
        // that ended.
        m_peerNonces.erase(from);
        forgetMemberStates(from);
        recordingMemberLeft(from);
        if ((!m_current || m_current->members.size() <= 1) && m_legs.empty())
            log(u"last_out"_s, Json { { "cid", cid.left(6) } });
        // A repeated leave finds the member already removed, so it does not run the alone check
        // again.
        if (wasIn)
            leaveIfAlone(u"last_left"_s, tx(u"Everyone left the call"_s));
    }
    notifyListeners();
}

// Compares the sender's session nonce with the known one and, unless it is stale or has no usable
// time, records it. With 2000 known, 1500 is stale, while 2500 is stored and accepted. A different
// nonce with the same time counts as stale.
bool GroupCallEngine::staleSession(const QString& member, const Json& sn)
{
    if (!sn.is_string())
        return false;
    const QString theirs = qstr(sn.get<std::string>());
    const auto knownNonce = m_peerNonces.find(member);
    if (knownNonce != m_peerNonces.end() && knownNonce->second != theirs) {
        const qint64 knownMs = joinNonceMs(knownNonce->second);
        const qint64 theirMs = joinNonceMs(theirs);
        if (knownMs < 0 || theirMs < 0)
            return false;
        if (knownMs >= theirMs)
            return true;
    }
    m_peerNonces[member] = theirs;
    return false;
}

// Without a connection there is nothing to collide with, so the offer is applied. When both sides
// have offered, the two ids decide who yields, which lets one offer win. A fresh offer to a leg
// that already has a remote description replaces that leg; other offers renegotiate it.
GroupOfferAction GroupCallEngine::offerAction(const QString& from, const Json& signal)
{
    const auto found = m_legs.find(from);
    if (found == m_legs.end() || !found->second->pc)
        return GroupOfferAction::apply;
    const Leg& leg = *found->second;
    if (leg.offerOut)
        return CallEngine::glareLoses(me().value_or(QString()), from) ? GroupOfferAction::ignore
                                                                      : GroupOfferAction::replace;
    if (flagAt(signal, "fresh") && leg.remoteSet)
        return GroupOfferAction::replace;
    return GroupOfferAction::apply;
}

QCoro::Task<> GroupCallEngine::onOffer(QString member, Json signal)
{
    if (!signal_fields::descriptionAt(signal))
        co_return;
    const std::optional<QString> jn = textAt(signal, "jn");
    // The jn of a fresh offer names the session of mine it is meant for. If that is another
    // session, a newer one takes the call over from this device, while an older one is just
    // ignored.
    if (flagAt(signal, "fresh") && jn && m_joinNonce && *jn != *m_joinNonce) {
        const qint64 mineMs = joinNonceMs(*m_joinNonce);
        if (mineMs < 0 || mineMs >= joinNonceMs(*jn)) {
            log(u"offer_other_session"_s);
        } else {
            handOff(u"newer_session"_s);
        }
        co_return;
    }
    if (staleSession(member, signal.value("sn", Json()))) {
        log(u"offer_stale_session"_s);
        co_return;
    }
    const GroupOfferAction action = offerAction(member, signal);
    if (action == GroupOfferAction::ignore) {
        log(u"glare_kept_ours"_s);
        co_return;
    }
    if (action == GroupOfferAction::replace) {
        // The replace action is returned only for a leg that was found, so at() does not throw.
        // The shared pointer keeps the old leg alive through closeLeg.
        const LegPtr old = m_legs.at(member);
        log(old->offerOut ? u"glare_yield"_s : u"leg_replaced"_s);
        auto fresh = std::make_shared<Leg>();
        // Candidates may arrive ahead of the offer they belong to. They are carried over before
        // the old leg is closed, or the new connection would lack those routes.
        fresh->pendingCands = std::move(old->pendingCands);
        fresh->pendingCands.insert(fresh->pendingCands.end(), old->retryCands.begin(), old->retryCands.end());
        closeLeg(member);
        m_legs[member] = fresh;
    }
    auto answering = answerOffer(member, std::move(signal));
    co_await std::move(answering);
}

void GroupCallEngine::handOff(const QString& reason)
{
    if (!active() && !m_entering)
        return;
    log(u"handed_off"_s, Json { { "why", reason } });
    noteForChat(tx(u"The call continued on your other device"_s));
    // The new generation makes suspended work, such as shareScreen, see that its call is over when
    // it resumes.
    ++m_generation;
    m_noAnswerTimer.reset();
    teardown();
}

// Signals here are from my own account, so the member they add or remove is me. They keep the
// registry right on a device that is not in the call, and move the call away when another device
// joins it.
void GroupCallEngine::onSiblingCtl(const Json& signal, std::optional<qint64> relayAtMs)
{
    const std::optional<QString> mine = me();
    if (!mine || !acceptable(signal))
        return;
    const QString kind = *textAt(signal, "kind");
    const QString gid = *textAt(signal, "gid");
    const QString cid = *textAt(signal, "cid");
    const bool otherCallHere = active() && m_gid == gid && m_cid != cid;
    GroupCallInfo* call = known(gid);
    if (kind == u"invite") {
        if (!otherCallHere && (!call || call->cid != cid)) {
            std::optional<qint64> startedAt;
            if (relayAtMs)
                startedAt = *relayAtMs / 1000;
            m_calls[gid] = std::make_shared<GroupCallInfo>(
                gid, cid, flagAt(signal, "video"), QSet<QString> { *mine }, startedAt);
        }
    } else if (kind == u"join") {
        if (!call || call->cid != cid) {
            if (otherCallHere)
                return;
            m_calls[gid] = std::make_shared<GroupCallInfo>(gid, cid, flagAt(signal, "video"), QSet<QString>());
            call = m_calls[gid].get();
        }
        call->add(*mine);
        if ((active() || m_entering) && m_cid == cid && textAt(signal, "jn") != m_joinNonce)
            handOff(u"sibling_join"_s);
    } else if (kind == u"leave") {
        if (call && call->cid == cid && !inCall(cid)) {
            call->members.remove(*mine);
            if (call->members.isEmpty() || flagAt(signal, "end"))
                m_calls.erase(gid);
        }
    }
    log(u"sibling_ctl"_s, Json { { "kind", kind } });
    notifyListeners();
}

} // namespace velkani
