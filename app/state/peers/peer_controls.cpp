/*
 * Takes one control a peer sent in a one-to-one chat and turns it into state changes, saves, log
 * lines and answers. apply() reads the op and routes to a handler here, to the story helper, or
 * through the hooks to calls, contacts, recovery shares and session repair. Handlers that keep a
 * value change the map or set in memory first and then await the save, so the screens' state is
 * ahead of the disk for a moment. Picture, face card and re-key answers are started without being
 * awaited, which keeps the inbound road from waiting on them.
 */
#include "app/state/peers/peer_controls.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/l10n/lang.h"
#include "app/models/json_read.h"
#include "app/state/account/account_family.h"
#include "app/state/account/profile_distribution.h"
#include "app/state/chats/disappear_label.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/common/store_backed_state.h"
#include "app/state/common/stored_collections.h"
#include "app/state/common/stored_maps.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/peers/peers_hooks.h"
#include "app/state/prefs/settings_values.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Whatever isTrue does not accept under "on" counts as switching off, for both controls that use
// this.
bool isOn(const Json& ctl)
{
    return jsonread::isTrue(jsonread::member(ctl, "on"));
}

} // namespace

// The inbound family must be ready when this runs, since its control effects are bound here. The
// story hooks instead look up the story list and the store at each call, so they follow a store
// that is opened or replaced later. The hooks object has to outlive this one.
PeerControls::PeerControls(const PeersHooks& hooks)
    : m_hooks(hooks), m_messageOps(hooks.inbound().controlEffects()),
      m_stories(PeerStoriesHooks {
          .stories = [&hooks]() -> std::vector<StoryItem>& { return hooks.backed().stories; },
          .store = [&hooks] { return hooks.inbound().controlEffects().context().store(); },
          .notify = [&hooks] { hooks.notify(); },
      })
{
}

void PeerControls::clearScreenshotAlert()
{
    // Clearing twice is harmless: without an alert the screens are not told.
    if (!m_screenshotAlert)
        return;
    m_screenshotAlert.reset();
    m_hooks.notify();
}

// Must be kept in step with the branches of apply(). An op listed here without a branch there
// would be accepted and then do nothing.
bool PeerControls::handles(const QString& op)
{
    static const QSet<QString> ops { u"keeporig"_s, u"call"_s, u"protect"_s, u"pfp_view"_s, u"sshot"_s, u"disappear"_s,
        u"profile_req"_s, u"face_req"_s, u"rshare"_s, u"rshare_ack"_s, u"rshare_revoke"_s, u"story_del"_s,
        u"story_view"_s, u"story_react"_s, u"story_reply"_s, u"npk"_s, u"pres"_s, u"presq"_s, u"rekey"_s,
        u"rekey_ping"_s };
    return ops.contains(op);
}

QCoro::Task<> PeerControls::apply(QString peer, QString conversationId, Json ctl, std::optional<qint64> relayAtMs)
{
    // Copied out before the control is moved into a handler, because the log line in the catch
    // below still needs it. A control without an op matches no branch and ends quietly.
    const QString op = jsonread::textAt(ctl, "op").value_or(QString());
    try {
        if (op == u"keeporig") {
            auto applying = keepsOriginals(peer, ctl);
            co_await std::move(applying);
        } else if (op == u"call") {
            call(peer, std::move(ctl), relayAtMs);
        } else if (op == u"protect") {
            auto applying = protects(peer, ctl);
            co_await std::move(applying);
        } else if (op == u"pfp_view") {
            auto applying = viewedPicture(peer);
            co_await std::move(applying);
        } else if (op == u"sshot") {
            screenshot(peer);
        } else if (op == u"disappear") {
            auto applying = disappear(conversationId, ctl);
            co_await std::move(applying);
        } else if (op == u"profile_req") {
            profileRequest(peer);
        } else if (op == u"face_req") {
            faceRequest(peer);
        } else if (op.startsWith(u"rshare")) {
            // The prefix takes the share itself as well as "rshare_ack" and "rshare_revoke"; the
            // hook tells them apart.
            auto applying = m_hooks.recoveryShare(peer, conversationId, std::move(ctl));
            co_await std::move(applying);
        } else if (op == u"story_del") {
            // Has to be tested before the "story_" prefix below, which would otherwise take a
            // deletion for an answer to a story.
            auto applying = m_stories.retracted(peer, ctl);
            co_await std::move(applying);
        } else if (op.startsWith(u"story_")) {
            // The chat is needed just for the name to show; when it is not found, the account id
            // stands in.
            const Conversation* c = m_hooks.inbound().controlEffects().conversation(conversationId);
            auto applying = m_stories.answered(peer, c ? m_hooks.contacts().contactDisplay(*c) : peer, op, ctl);
            co_await std::move(applying);
        } else if (op == u"npk") {
            auto applying = previewKey(peer, ctl);
            co_await std::move(applying);
        } else if (op == u"pres") {
            m_hooks.contacts()._onPresCtl(peer, ctl, relayAtMs);
        } else if (op == u"presq") {
            m_hooks.contacts()._answerPresq(peer);
        } else if (op == u"rekey") {
            // Started, not awaited: a fresh session may wait on the relay.
            auto answering = m_hooks.inbound().inboundLayer().repair.answerRekey(peer, ctl);
            Q_UNUSED(answering);
        } else if (op == u"rekey_ping") {
            auto answering = m_hooks.inbound().inboundLayer().repair.answerRekeyPing(peer);
            Q_UNUSED(answering);
        }
    } catch (const std::exception& e) {
        // A failed write ends this control only; the inbound road goes on.
        logState(u"error", u"peer_ctl_fail", Json { { "op", op }, { "err", e.what() } });
    }
}

QCoro::Task<> PeerControls::keepsOriginals(QString peer, Json ctl)
{
    QSet<QString>& peers = m_hooks.collections().peersKeepOriginals;
    const bool on = isOn(ctl);
    // A control that changes nothing ends here, with no write, log line or notify.
    if (!putInSet(peers, peer, on))
        co_return;
    auto saving = saveQuietly(m_hooks.settings->savePeersKeepOriginals(idListText(peers)));
    co_await std::move(saving);
    logState(u"trust", on ? u"peer_keeps_originals" : u"peer_keeps_originals_off", Json { { "acct", peer } });
    m_hooks.notify();
}

void PeerControls::call(const QString& peer, Json ctl, std::optional<qint64> relayAtMs)
{
    // Nothing goes to a blocked account, not even "busy".
    if (m_hooks.isBlocked(peer)) {
        logState(u"trust", u"call_blocked_dropped", Json { { "from", peer } });
        return;
    }
    // Offers alone are tested against the audio and video blocks. Other kinds, such as the signals
    // of a call already running, go straight on.
    if (jsonread::textAt(ctl, "kind") == u"offer"_s) {
        const bool video = jsonread::isTrue(jsonread::member(ctl, "video"));
        // One block is looked at per offer, chosen by its kind: with audio blocked and video not,
        // an offer with "video" true goes on while a plain one is refused.
        if (video ? m_hooks.contacts().blocksVideo(peer) : m_hooks.contacts().blocksAudio(peer)) {
            // "busy" has to name the call it refuses. An offer without a "callId" is dropped all
            // the same, but unanswered.
            if (const auto callId = jsonread::textAt(ctl, "callId"))
                m_hooks.sendCallCtl(peer, Json { { "op", "call" }, { "kind", "busy" }, { "callId", *callId } });
            logState(u"trust", u"call_block_busy", Json { { "from", peer }, { "v", video } });
            return;
        }
    }
    // Put inside the control because dispatchCall takes nothing but the peer and the control.
    if (relayAtMs)
        ctl["_relayAt"] = *relayAtMs;
    m_hooks.dispatchCall(peer, std::move(ctl));
}

QCoro::Task<> PeerControls::protects(QString peer, Json ctl)
{
    QSet<QString>& peers = m_hooks.collections().protectedByPeer;
    const bool on = isOn(ctl);
    putInSet(peers, peer, on);
    // Saved and logged also when unchanged: the peer repeats it on purpose.
    auto saving = saveQuietly(m_hooks.settings->saveProtectedByPeer(idListText(peers)));
    co_await std::move(saving);
    logState(u"trust", on ? u"peer_protect_on" : u"peer_protect_off", Json { { "from", peer } });
    m_hooks.notify();
}

QCoro::Task<> PeerControls::viewedPicture(QString peer)
{
    std::map<QString, qint64>& views = m_hooks.collections().pfpViews;
    // Holds one time per peer, the latest: views at 1000 and then 5000 leave 5000. The time is
    // taken from the clock here, not from the control.
    views[peer] = Clock::instance().nowMs();
    // The whole map is written anew on each view. The text is complete before the await, so a view
    // arriving meanwhile cannot alter it halfway.
    Json saved = Json::object();
    for (const auto& [account, at] : views)
        saved[account.toStdString()] = at;
    auto saving = saveQuietly(m_hooks.settings->savePfpViews(qstr(saved.dump())));
    co_await std::move(saving);
    logState(u"profile", u"pfp_viewed_by", Json { { "from", peer } });
    m_hooks.notify();
}

void PeerControls::screenshot(const QString& peer)
{
    // There is one slot, so a screenshot by a second peer replaces the first alert. Nothing here
    // saves it.
    m_screenshotAlert = peer;
    logState(u"trust", u"peer_screenshot", Json { { "from", peer } });
    m_hooks.notify();
}

QCoro::Task<> PeerControls::disappear(QString conversationId, Json ctl)
{
    // A missing or unreadable "sec" counts as 0 and so turns the timer off. With 3600 the chat's
    // entry becomes 3600; with 0 or -5 the entry is erased, so a chat without a timer has no entry
    // at all.
    const qint64 seconds = jsonread::integer(jsonread::member(ctl, "sec")).value_or(0);
    std::map<QString, qint64>& timers = m_hooks.backed().disappearing;
    if (seconds > 0)
        timers[conversationId] = seconds;
    else
        timers.erase(conversationId);
    auto saving = m_hooks.saveDisappearing();
    co_await std::move(saving);
    // Looked up after the save, since the list of chats may change while this waits. The timer
    // stays set even when the chat is not found; just the notice is left out.
    if (Conversation* c = m_hooks.inbound().controlEffects().conversation(conversationId)) {
        const QString name = m_hooks.contacts().contactDisplay(*c);
        const QString notice = seconds > 0
            ? name + tx(u" set disappearing messages to "_s) + tx(disappearLabel(seconds))
            : name + tx(u" turned off disappearing messages"_s);
        auto placing = m_hooks.insertSystemNotice(*c, notice);
        co_await std::move(placing);
    }
    logState(u"msg", u"disappear_recv", Json { { "sec", seconds } });
    m_hooks.notify();
}

void PeerControls::profileRequest(const QString& peer)
{
    // The sent mark must go before the send, so that the picture counts as not yet sent to this
    // peer. It also goes for a pending request, although nothing is sent to that one now.
    m_hooks.userSettings().profile.avatarSentTo.remove(peer);
    ProfileDistribution& profile = m_hooks.account().profileDistribution();
    profile.saveAvatarSentSoon();
    // The distribution itself sends nothing to a blocked account.
    if (!m_hooks.isRequest(peer)) {
        auto sending = profile.sendAvatarTo(peer);
        Q_UNUSED(sending);
    }
}

void PeerControls::faceRequest(const QString& peer)
{
    ProfileDistribution& profile = m_hooks.account().profileDistribution();
    // Forgotten before the tests below, so the mark is gone even when no card goes out now.
    profile.forgetFaceSent(peer);
    // Asking is not enough to get the card: the user must have put this peer in the face audience,
    // and the chat must no longer be a request.
    if (m_hooks.isRequest(peer) || !m_hooks.collections().faceAudience.contains(peer))
        return;
    auto sending = profile.sendFaceCardTo(peer);
    Q_UNUSED(sending);
}

QCoro::Task<> PeerControls::previewKey(QString peer, Json ctl)
{
    const std::optional<QString> key = jsonread::textAt(ctl, "k");
    std::map<QString, QString>& keys = m_hooks.maps().peers.previewKeys;
    const auto known = keys.find(peer);
    // A repeated key is dropped without a write. The key is tested for presence first, as the
    // comparison reads it.
    if (!key || (known != keys.end() && known->second == *key))
        co_return;
    // One key per peer: a new one replaces the old, and the full map is saved.
    keys[peer] = *key;
    auto saving = saveQuietly(m_hooks.settings->savePeerNpks(textMapText(keys)));
    co_await std::move(saving);
    logState(u"push", u"npk_recv", Json { { "from", peer } });
}

} // namespace velkani
