/*
 * Walks the conversations for the user's own messages and sends again those whose status shows
 * them unfinished. flush() takes the ones still sending, redrive() the ones still sent; both use
 * resendPending(), which uploads missing media, rebuilds the payload and passes it to
 * sealAndAnswer(), while groups go through resendGroupPending(). Tries and refreshed peers are
 * kept in memory and decide whether a redrive wakes the peer. A coroutine that uses members after
 * a wait first learns, from a life watch or from the awaited result, that the object still exists.
 */
#include "app/state/send/outbox.h"

#include "app/state/account/account_family.h"

#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_retention.h"
#include "app/state/common/state_log.h"
#include "app/state/media_send/media_transfers.h"
#include "app/state/media_send/sealed_upload.h"
#include "app/state/send/busy_flag.h"
#include "app/state/send/resend_payloads.h"
#include "app/state/send/text_send.h"
#include "app/state/sessions/session_layer.h"
#include "app/util/clock.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The conversation's messages in time order.
QList<Message> inTimeOrder(const Conversation& conversation)
{
    // Sorting a copy leaves the chat's own order alone and gives the walks a list that stays put
    // while they wait between messages. Messages with equal times keep their order.
    QList<Message> messages = conversation.messages();
    std::stable_sort(
        messages.begin(), messages.end(), [](const Message& a, const Message& b) { return a.t() < b.t(); });
    return messages;
}

bool ownWithWire(const Message& message)
{
    // Callers dereference the wire id without a further check, so this test has to come first.
    return message.mine() && !message.deleted() && message.wireId().has_value();
}

qint64 retentionMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(RelayRetention::windowFor()).count();
}

} // namespace

Outbox::Outbox(const SendHooks& hooks, SendLower lower, TextSend& text) : m_hooks(hooks), m_lower(lower), m_text(text)
{
}

QCoro::Task<> Outbox::flush()
{
    // A second flush during the first would meet the same messages still sending and send them
    // twice.
    if (m_flushing || !m_hooks.roads.channelLive())
        co_return;
    const LifeToken::Watch life = m_life.watch();
    // The guard gets the life watch too, because the flag it holds lies in this object, which may
    // go during the waits below.
    const BusyFlag guard(life, m_flushing);
    const QList<Conversation> chats = m_hooks.outbox.conversations();
    const QString me = m_hooks.account.accountId().value_or(QString());
    int count = 0;
    for (const Conversation& chat : chats) {
        // The count is passed by reference into a coroutine; that holds because this frame awaits
        // it before going on.
        auto flushing = flushConversation(chat, me, count);
        co_await std::move(flushing);
        if (life.gone())
            co_return;
    }
    if (count > 0) {
        logState(u"msg", u"outbox_flushed", Json { { "count", count } });
        m_hooks.notify();
    }
}

QCoro::Task<> Outbox::flushConversation(Conversation conversation, QString me, int& count)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<Group>& group = conversation.group();
    const std::optional<QString> peer = conversation.contact().accountId();
    // A peer needs an account and must be neither a demo contact nor blocked; a group must still
    // run and have the user as a member. Past the check below, exactly one of the two is true,
    // which makes the dereferences in the loop valid.
    const bool toPeer = !group && peer && !conversation.contact().demo() && !m_hooks.chats.isBlocked(peer);
    const bool toGroup = group && !group->ended() && group->members().contains(me);
    if (!toPeer && !toGroup)
        co_return;
    // One wake per album and flush: its first message met wakes the peer.
    QSet<QString> wokenAlbums;
    for (const Message& message : inTimeOrder(conversation)) {
        if (!ownWithWire(message) || message.status() != MessageStatus::sending)
            continue;
        QString wake = u"msg"_s;
        if (message.hasAlbumKeys()) {
            // The album is noted as soon as its first message is tried, so three photos of one
            // album go out with msg, none, none.
            wake = wokenAlbums.contains(*message.albumId()) ? u"none"_s : u"msg"_s;
            wokenAlbums.insert(*message.albumId());
        }
        try {
            auto resending = toGroup ? resendGroupPending(conversation, *group, me, message, wake)
                                     : resendPending(conversation, *peer, message, wake);
            const bool resent = co_await std::move(resending);
            if (life.gone())
                co_return;
            // A message that was not resent keeps its sending status, so a later flush meets it
            // again.
            if (resent) {
                markSent(conversation.contact().id(), message);
                ++count;
            }
        } catch (const std::exception& error) {
            // An error ends only this message's try; the walk goes on with the next one.
            if (life.gone())
                co_return;
            logState(u"error", u"outbox_flush_fail",
                Json { { "wire", *message.wireId() }, { "err", EventLog::ownErrText(error) } });
        }
    }
}

QCoro::Task<bool> Outbox::resendPending(Conversation conversation, QString peer, Message message, QString wake)
{
    // An upload running under this wire id means another send has the message in hand, so this one
    // stands back.
    if (!m_hooks.roads.channelLive() || m_hooks.outbox.transfers().uploading(message.wireId().value_or(QString())))
        co_return false;
    // The upload writes the blob id into this frame's copy of the message, and the payload below
    // is built from that copy. It has to finish first.
    auto uploading = uploadMissing(conversation.contact().id(), message);
    if (!co_await std::move(uploading))
        co_return false;
    const std::optional<MessagePayload> payload = resend_payload::oneToOne(message, handle());
    if (!payload)
        co_return false;
    if (resend_payload::showsOwnFace(message))
        m_lower.account._maybeSendFaceCard(peer);
    auto sealing = sealAndAnswer(peer, payload->encode(), wake);
    co_return co_await std::move(sealing);
}

QCoro::Task<bool> Outbox::resendGroupPending(
    Conversation conversation, Group group, QString me, Message message, QString wake)
{
    const LifeToken::Watch life = m_life.watch();
    if (m_hooks.outbox.transfers().uploading(message.wireId().value_or(QString())) || !m_hooks.roads.channelLive())
        co_return false;
    auto uploading = uploadMissing(conversation.contact().id(), message);
    if (!co_await std::move(uploading))
        co_return false;
    const std::optional<MessagePayload> payload = resend_payload::group(message, group, handle());
    if (!payload)
        co_return false;
    // The payload is encoded once; each member gets the same bytes, sealed separately.
    const QByteArray bytes = payload->encode();
    bool reached = false;
    for (const QString& member : group.members()) {
        if (member == me)
            continue;
        auto sealing = sealAndAnswer(member, bytes, wake);
        // The await stands left of the ||: the other way round, the loop would stop waiting for
        // answers once one member was reached. Answers of false, true, false give true.
        reached = co_await std::move(sealing) || reached;
        if (life.gone())
            co_return false;
    }
    co_return reached;
}

QCoro::Task<bool> Outbox::uploadMissing(QString contactId, Message& message)
{
    if (!resend_payload::needsUpload(message))
        co_return true;
    const LifeToken::Watch life = m_life.watch();
    const QString wire = message.wireId().value_or(message.id());
    // The shared pointer keeps the store alive during the read, even if this object goes
    // meanwhile.
    const std::shared_ptr<SecureStore> store = m_hooks.settings;
    const std::optional<QString> token = co_await store->readToken();
    // beginUpload stands last, so the wire id is claimed only when the upload really follows. From
    // here on success and failure must both call endUpload, or resendPending() would go on taking
    // the message for one being uploaded.
    if (life.gone() || !token || !m_hooks.outbox.transfers().beginUpload(wire))
        co_return false;
    QString blobId;
    try {
        auto uploading = uploadSealedFile(
            m_hooks.outbox.relayBaseUrl(), *token, message, *message.mediaPath(), [this, life, wire](double fraction) {
                // Progress may be reported after this object is gone, so the callback checks the
                // watch it captured before using members.
                if (!life.gone())
                    m_hooks.outbox.progress(wire, fraction);
            });
        blobId = co_await std::move(uploading);
    } catch (...) {
        if (!life.gone()) {
            m_hooks.outbox.transfers().endUpload(wire);
            m_hooks.outbox.transfers().clearProgress(wire);
        }
        // After the cleanup the error goes on to the caller: flushConversation() or redriveOne()
        // logs it with the wire id.
        throw;
    }
    if (life.gone())
        co_return false;
    m_hooks.outbox.transfers().endUpload(wire);
    m_hooks.outbox.transfers().clearProgress(wire);
    // The blob id goes to three places: this copy for the payload about to be built, the loaded
    // message, and the store, where a later resend can find it.
    message.setBlobId(blobId);
    if (Message* shown = loaded(contactId, message.id()))
        shown->setBlobId(blobId);
    MessageStore* messages = m_hooks.chats.store();
    if (!messages)
        co_return false;
    auto storing = messages->updateMediaPath(contactId, message.id(), message.mediaPath(), blobId);
    co_await std::move(storing);
    co_return !life.gone();
}

QCoro::Task<bool> Outbox::sealAndAnswer(QString peer, QByteArray bytes, QString wake)
{
    const LifeToken::Watch life = m_life.watch();
    auto sealing = m_hooks.roads.sessionLayer().fanout.sealFanOut(peer, std::move(bytes), wake);
    const FanOutResult result = co_await std::move(sealing);
    // Handing the items over is only the first stage; the relay's own answer is awaited next, and
    // nothing but ok counts as sent.
    if (life.gone() || !result.handedOver)
        co_return false;
    auto answering = result.relayAnswer();
    const SendOutcome outcome = co_await std::move(answering);
    co_return !life.gone() && outcome == SendOutcome::ok;
}

QCoro::Task<> Outbox::redrive(RedriveOptions options)
{
    if (!m_hooks.roads.channelLive())
        co_return;
    const LifeToken::Watch life = m_life.watch();
    // One time serves the whole walk, so a message does not come of age merely because earlier
    // ones took long.
    const qint64 now = Clock::instance().nowMs();
    const QList<Conversation> chats = m_hooks.outbox.conversations();
    int count = 0;
    for (const Conversation& chat : chats) {
        const std::optional<QString>& peer = chat.contact().accountId();
        // The official account answers on this device, so its chat is left out like a demo
        // contact's. With onlyPeer set, the walk narrows to that one account.
        if (chat.group() || !peer || chat.contact().demo() || m_hooks.chats.isBlocked(peer)
            || m_hooks.roads.sessionLayer().devices.isGone(*peer) || OfficialAccount::isOfficial(*peer)
            || (options.onlyPeer && options.onlyPeer != peer))
            continue;
        for (const Message& message : inTimeOrder(chat)) {
            if (!ownWithWire(message) || message.status() != MessageStatus::sent)
                continue;
            auto driving = redriveOne(chat, *peer, message, now, options);
            const bool redriven = co_await std::move(driving);
            if (life.gone())
                co_return;
            count += redriven ? 1 : 0;
        }
    }
    if (count > 0)
        logState(u"msg", u"redrive_done", Json { { "n", count } });
}

QCoro::Task<bool> Outbox::redriveOne(
    Conversation conversation, QString peer, Message message, qint64 now, RedriveOptions options)
{
    const LifeToken::Watch life = m_life.watch();
    const qint64 ageMs = now - message.t();
    // The age is cut to whole seconds: with a minimum of 20, a message of 19,999 ms counts as 19
    // and waits, one of 20,000 ms goes on. A time ahead of the clock gives a negative age and
    // waits too. From the retention window on, the redrive leaves the message alone.
    if (ageMs / 1000 < options.minAgeSec || ageMs >= retentionMs())
        co_return false;
    const QString wire = *message.wireId();
    const int tries = triesOf(wire);
    QString wake = u"none"_s;
    // With 0, 1 or 2 tries behind it a message goes out quietly. From 3 on it goes only if the
    // refresh found changed devices, and then it wakes the peer.
    if (tries >= kQuietTries) {
        auto refreshing = refreshStalePeer(peer);
        if (!co_await std::move(refreshing) || life.gone())
            co_return false;
        wake = u"msg"_s;
    }
    // A receipt may have come in while the walk waited.
    if (const Message* shown = loaded(conversation.contact().id(), message.id());
        !shown || shown->status() != MessageStatus::sent)
        co_return false;
    // Counted before the send, so a failed try counts as well. The number read before the refresh
    // is still right here, because resetTries() leaves a peer alone while it is being refreshed.
    m_tries[wire] = tries + 1;
    try {
        auto resending = resendPending(conversation, peer, message, wake);
        if (!co_await std::move(resending) || life.gone())
            co_return false;
    } catch (const std::exception& error) {
        if (!life.gone())
            logState(u"error", u"redrive_fail", Json { { "wire", wire }, { "err", EventLog::ownErrText(error) } });
        co_return false;
    }
    logState(u"msg", u"redrive",
        Json { { "to", peer }, { "wire", wire }, { "try", tries + 1 }, { "age_s", ageMs / 1000 }, { "wake", wake } });
    // The status stays sent even now; the message remains due for a redrive until a receipt raises
    // it.
    co_return true;
}

QCoro::Task<bool> Outbox::refreshStalePeer(QString peer)
{
    // Only the first stale message of a peer since its entry was cleared goes on.
    if (m_refreshed.contains(peer))
        co_return false;
    // Entered before the wait and kept after a failure. Of five stale messages to one peer the
    // first asks for the refresh, and the other four return false until the entry is cleared.
    m_refreshed.insert(peer);
    logState(u"msg", u"redrive_stale_peer", Json { { "to", peer } });
    const LifeToken::Watch life = m_life.watch();
    // Each way out with the object alive must take this mark off again; a peer left in the set
    // would have its later resets ignored.
    m_refreshing.insert(peer);
    bool changed = false;
    try {
        auto refreshing = m_hooks.roads.sessionLayer().devices.ensureBundles(peer);
        changed = co_await std::move(refreshing);
    } catch (const std::exception& error) {
        if (!life.gone()) {
            m_refreshing.remove(peer);
            logState(
                u"error", u"devlist_refresh_fail", Json { { "to", peer }, { "err", EventLog::ownErrText(error) } });
        }
        co_return false;
    }
    if (!life.gone())
        m_refreshing.remove(peer);
    co_return !life.gone() && changed;
}

int Outbox::resetTries(const QString& account)
{
    if (m_refreshing.contains(account))
        return 0;
    int forgotten = 0;
    for (const Conversation& chat : m_hooks.outbox.conversations()) {
        // A contact without an account compares unequal to any account, so it is skipped here as
        // well.
        if (chat.group() || chat.contact().accountId() != account)
            continue;
        for (const Message& message : chat.messages()) {
            // erase returns 0 or 1, so only messages that had a count add to the result: of ten
            // messages, three of them tried before, it returns 3.
            if (message.mine() && message.wireId())
                forgotten += static_cast<int>(m_tries.erase(*message.wireId()));
        }
    }
    return forgotten;
}

void Outbox::forgetStaleRefresh(const QString& account)
{
    // While the refresh runs the entry must stay, or the very change it finds would allow another
    // refresh of the same peer.
    if (!m_refreshing.contains(account))
        m_refreshed.remove(account);
}

int Outbox::triesOf(const QString& wireId) const
{
    const auto it = m_tries.find(wireId);
    // A wire id without an entry has had no tries.
    return it == m_tries.end() ? 0 : it->second;
}

bool Outbox::canResendUndelivered(const Message& message)
{
    // Only plain text qualifies: media, view-once messages and texts of nothing but blanks are
    // refused, as is a message that has not expired yet.
    return RelayRetention::isExpired(message) && !message.viewOnce() && message.mediaKind() == MediaKind::none
        && !message.text().trimmed().isEmpty();
}

void Outbox::resendUndelivered(const Conversation& conversation, const Message& message)
{
    if (!canResendUndelivered(message))
        return;
    // Copies: the send and the delete change the lists these point into.
    const Conversation chat = conversation;
    const Message old = message;
    // The new message goes out before the old one is deleted, and it takes the link preview and
    // the quoted reply along.
    m_text.sendMessage(chat, old.text(),
        SendOptions {
            .linkPreview = old.linkPreview(), .replyToText = old.replyToText(), .replyToWire = old.replyToWire() });
    m_hooks.outbox.deleteForMe(chat, old);
    m_hooks.outbox.commitPendingDelete();
    logState(u"msg", u"resend_undelivered", Json::object());
}

Message* Outbox::loaded(const QString& contactId, const QString& messageId) const
{
    Conversation* chat = m_hooks.chats.loadedConversation(contactId);
    if (!chat)
        return nullptr;
    QList<Message>& messages = chat->messages();
    const auto it
        = std::find_if(messages.begin(), messages.end(), [&](const Message& m) { return m.id() == messageId; });
    // The pointer leads into the chat's live list and holds only until that list changes, so use
    // it at once and look it up again after a wait.
    return it == messages.end() ? nullptr : &*it;
}

void Outbox::markSent(const QString& contactId, const Message& message)
{
    // A receipt that came first keeps its higher status.
    if (Message* shown = loaded(contactId, message.id()); shown && shown->status() == MessageStatus::sending)
        shown->setStatus(MessageStatus::sent);
    MessageStore* messages = m_hooks.chats.store();
    if (!messages)
        return;
    // The store is updated even when the chat is not loaded. The wire id must be set, which
    // flushConversation() has checked; the write runs on without being awaited.
    auto storing = messages->upgradeStatusByWire(*message.wireId(), static_cast<int>(MessageStatus::sent));
    Q_UNUSED(storing);
}

QString Outbox::handle() const
{
    return m_hooks.account.handle().value_or(QString());
}

} // namespace velkani
