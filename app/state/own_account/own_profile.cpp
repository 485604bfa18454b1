/*
 * Changes the user's own picture, status line and face card. Picture and status follow one path:
 * the settings in memory change first, then the secure store, then the listeners hear of it, and
 * while connected the record of who has the profile is emptied before the profile goes out to the
 * contacts again. The face card lives only in the store and is not sent from here; its holders are
 * merely forgotten. The object may be gone after an await, so a watch on m_life is asked before
 * members are used again.
 */
#include "app/state/own_account/own_profile.h"

#include "app/data/secure_store.h"
#include "app/state/account/account_family.h"
#include "app/state/account/profile_distribution.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/media/profile_pictures.h"
#include "app/state/own_account/own_account_hooks.h"
#include "app/state/send/send_family.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

std::optional<QString> OwnProfile::normalStatus(const std::optional<QString>& text)
{
    QString status = text.value_or(QString()).trimmed();
    // The limit counts UTF-16 units, not visible characters. With 139 letters and then an emoji of
    // two units the size is 141; the cut to 140 leaves half the emoji, which is chopped off, so
    // 139 letters remain.
    if (status.size() > kStatusLength) {
        status.truncate(kStatusLength);
        // A cut never leaves half a character behind.
        if (status.back().isHighSurrogate())
            status.chop(1);
    }
    return status.isEmpty() ? std::nullopt : std::optional<QString>(status);
}

QCoro::Task<std::optional<QString>> OwnProfile::seal(QString prefix, QByteArray bytes)
{
    // The time gives a later picture a name of its own: prefix self_avatar at 1700000000000
    // becomes self_avatar_1700000000000.jpg. The callers count on this when they compare the old
    // path with the new one.
    const QString name = prefix + u'_' + QString::number(Clock::instance().nowMs()) + u".jpg"_s;
    try {
        auto sealing = ProfilePictures(m_hooks.store).seal(name, std::move(bytes));
        const std::optional<QString> path = co_await std::move(sealing);
        co_return path;
    } catch (const std::exception&) {
        // A failure becomes none instead of an exception, so the callers can return before they
        // have changed anything.
        co_return std::nullopt;
    }
}

void OwnProfile::forgetWhoHasProfile()
{
    // Without emptying this record, contacts listed as having the earlier profile would still
    // count as served. The save is only requested here, not awaited.
    m_hooks.settings().profile.avatarSentTo.clear();
    m_account.profileDistribution().saveAvatarSentSoon();
}

QCoro::Task<> OwnProfile::setMyAvatar(QByteArray jpeg)
{
    const LifeToken::Watch self = m_life.watch();
    // Read now because the bytes are moved into the sealing and the log still needs their count.
    const qsizetype size = jpeg.size();
    auto sealing = seal(u"self_avatar"_s, std::move(jpeg));
    const std::optional<QString> path = co_await std::move(sealing);
    if (self.gone() || !path)
        co_return;
    ProfileSettings& profile = m_hooks.settings().profile;
    // Memory switches to the new picture at once, while the old path is kept so that its file can
    // be deleted later.
    const std::optional<QString> old = std::exchange(profile.selfAvatar, path);
    // A copy of the shared pointer keeps the store alive through the save even if this object goes
    // away meanwhile.
    const auto store = m_hooks.store;
    co_await saveQuietly(store->saveSelfAvatar(path));
    if (self.gone())
        co_return;
    // The old file goes only after the save of the new path has been awaited. Equal paths are left
    // alone, since deleting there would remove the picture just sealed.
    if (old && old != path) {
        auto deleting = m_account.profileDistribution().deleteAvatarFile(old);
        co_await std::move(deleting);
        if (self.gone())
            co_return;
    }
    forgetWhoHasProfile();
    logState(u"profile"_s, u"avatar_set"_s, Json { { "bytes", size } });
    m_hooks.notify();
    if (m_hooks.connected()) {
        auto pushing = broadcastAvatarToConnected();
        co_await std::move(pushing);
    }
}

QCoro::Task<> OwnProfile::removeMyAvatar()
{
    const LifeToken::Watch self = m_life.watch();
    const std::optional<QString> old = std::exchange(m_hooks.settings().profile.selfAvatar, std::nullopt);
    const auto store = m_hooks.store;
    co_await saveQuietly(store->saveSelfAvatar(std::nullopt));
    if (self.gone())
        co_return;
    auto deleting = m_account.profileDistribution().deleteAvatarFile(old);
    co_await std::move(deleting);
    if (self.gone())
        co_return;
    forgetWhoHasProfile();
    logState(u"profile"_s, u"avatar_removed"_s);
    m_hooks.notify();
    // The profile message then says the picture was removed.
    if (m_hooks.connected()) {
        auto pushing = broadcastAvatarToConnected();
        co_await std::move(pushing);
    }
}

QCoro::Task<> OwnProfile::resendToConnected()
{
    forgetWhoHasProfile();
    auto pushing = broadcastAvatarToConnected();
    co_await std::move(pushing);
}

QCoro::Task<> OwnProfile::broadcastAvatarToConnected()
{
    const LifeToken::Watch self = m_life.watch();
    // The accounts are copied out before the first send, because the loaded list may change or be
    // replaced while a send is awaited. Groups, contacts without an account and blocked contacts
    // are left out; with no list loaded nothing is sent.
    QStringList peers;
    if (const QList<Conversation>* chats = m_hooks.conversations()) {
        for (const Conversation& chat : *chats) {
            const std::optional<QString>& account = chat.contact().accountId();
            if (!chat.contact().isGroup() && account && !m_hooks.isBlocked(account))
                peers.append(*account);
        }
    }
    for (const QString& peer : std::as_const(peers)) {
        if (self.gone())
            co_return;
        auto sending = m_account.profileDistribution().sendAvatarTo(peer);
        co_await std::move(sending);
    }
}

void OwnProfile::notifyAvatarViewed(const Conversation& conversation)
{
    const std::optional<QString>& account = conversation.contact().accountId();
    if (!account || !m_hooks.connected())
        return;
    const std::optional<QString> path = m_hooks.peerAvatarPath(account);
    if (!path)
        return;
    // The key joins account and picture path, so a contact's new picture under another path is
    // reported once more.
    const QString key = *account + u'|' + *path;
    if (m_viewsSent.contains(key))
        return;
    // Recorded before the send, which is not awaited: a second view in the meantime sends nothing,
    // and a send that fails is not repeated for this picture.
    m_viewsSent.insert(key);
    auto sending = m_send._sendControl(conversation, Json { { "op", "pfp_view" } });
    Q_UNUSED(sending);
    logState(u"profile"_s, u"pfp_view_sent"_s, Json { { "to", account->left(6) } });
}

QCoro::Task<> OwnProfile::setMyStatus(std::optional<QString> text)
{
    const LifeToken::Watch self = m_life.watch();
    // Normalised before the comparison, so typing " hi " over a stored "hi" ends here without a
    // save or a send. Blank text becomes none, which clears the status.
    const std::optional<QString> status = normalStatus(text);
    ProfileSettings& profile = m_hooks.settings().profile;
    if (status == profile.myStatus)
        co_return;
    profile.myStatus = status;
    const auto store = m_hooks.store;
    if (status) {
        // Only a status with text enters the history; clearing the status leaves the past ones as
        // they are.
        putFirst(profile.myStatusPast, *status, kStatusHistory);
        saveDetached(store->saveMyStatusPast(textListText(profile.myStatusPast)));
    }
    co_await saveQuietly(store->saveMyStatus(status));
    if (self.gone())
        co_return;
    if (status)
        logState(u"profile"_s, u"status_set"_s, Json { { "len", status->size() } });
    else
        logState(u"profile"_s, u"status_cleared"_s, Json { { "len", 0 } });
    m_hooks.notify();
    m_hooks.profileChanged();
    if (m_hooks.connected()) {
        auto pushing = resendToConnected();
        co_await std::move(pushing);
    }
}

QCoro::Task<> OwnProfile::setMyFaceCard(QByteArray bytes)
{
    const LifeToken::Watch self = m_life.watch();
    const qsizetype size = bytes.size();
    auto sealing = seal(u"self_face"_s, std::move(bytes));
    const std::optional<QString> path = co_await std::move(sealing);
    if (self.gone() || !path)
        co_return;
    const auto store = m_hooks.store;
    // The old path has to be read before the save below overwrites it, as it is not held in the
    // settings in memory.
    const std::optional<QString> old = co_await store->readSelfFaceCard();
    co_await saveQuietly(store->saveSelfFaceCard(*path));
    if (self.gone())
        co_return;
    ProfileDistribution& distribution = m_account.profileDistribution();
    if (old && old != path) {
        auto deleting = distribution.deleteAvatarFile(old);
        co_await std::move(deleting);
        if (self.gone())
            co_return;
    }
    // Every contact gets the new card the next time one is due.
    const QSet<QString> holders = distribution.faceSentTo();
    // The loop runs over its own copy of the set, so forgetting a peer cannot disturb the
    // iteration.
    for (const QString& peer : holders)
        distribution.forgetFaceSent(peer);
    logState(u"mm"_s, u"face_set"_s, Json { { "bytes", size } });
    m_hooks.notify();
}

// The pair holds the edge first and the JPEG quality second: 1600 and 82 normally, 4096 and 100
// with full quality.
std::pair<double, int> OwnProfile::photoPickerLimits(bool fullQuality)
{
    if (fullQuality)
        return { kFullEdge, kFullQuality };
    return { kReducedEdge, kReducedQuality };
}

} // namespace velkani
