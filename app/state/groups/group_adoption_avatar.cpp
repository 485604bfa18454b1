// The group photo a version names: downloaded from the relay, opened with
// the key the version carries, and kept sealed in the profile folder.

#include "app/state/groups/group_adoption.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/models/json_read.h"
#include "app/state/common/state_log.h"

using namespace Qt::StringLiterals;

namespace velkani {

// Runs on its own after rememberAvatar has moved on, so this object may be destroyed during any
// wait. The parameters are taken by value and live in the coroutine itself.
QCoro::Task<> GroupAdoption::fetchAvatar(QString gid, Json avatar)
{
    // A weak pointer, so that a running download does not keep the token alive and hide that its
    // owner is gone.
    const std::weak_ptr<const bool> life = m_life;
    // A later version may name another photo while this one downloads.
    const auto stillWanted = [&] {
        // Compares blob ids only. If blob 1 is downloading when a version records blob 2, the
        // answer for blob 1 turns false and its bytes are dropped.
        const auto it = m_avatars.find(gid);
        return it != m_avatars.end() && it->second.value("blobId", Json()) == avatar.value("blobId", Json());
    };
    try {
        const std::optional<QString> token = m_sources.relayToken();
        const std::optional<QString> blobId = jsonread::text(jsonread::member(avatar, "blobId"));
        const std::optional<QString> key = jsonread::text(jsonread::member(avatar, "key"));
        if (!token || !blobId || !key)
            co_return;
        auto downloading = m_sources.downloadBlob(*token, *blobId);
        const BlobDownload blob = co_await std::move(downloading);
        if (life.expired())
            co_return;
        auto opening = MediaCrypto::open(blob.ciphertext, *key);
        const QByteArray photo = co_await std::move(opening);
        // The order matters: stillWanted reads m_avatars, which exists only while the owner lives.
        if (life.expired() || !stillWanted())
            co_return;
        auto sealing = m_sources.sealPicture(u"group_"_s + gid + u".jpg"_s, photo);
        const std::optional<QString> path = co_await std::move(sealing);
        QList<Conversation>* conversations = life.expired() ? nullptr : m_sources.conversations();
        Conversation* conversation = conversations ? GroupMetadata::groupConvo(*conversations, gid) : nullptr;
        MessageStore* store = m_sources.store();
        if (!path || !conversation || !conversation->group() || !store)
            co_return;
        Group& group = *conversation->group();
        const std::optional<QString> previous = group.avatarPath();
        group.setAvatarPath(*path);
        // If the picture was kept under the same path as before, deleting the previous one would
        // remove the new photo.
        if (previous && *previous != *path)
            VelkaniStorage::instance().deleteSealed(previous);
        // Copied because the group reference points into the conversation list, which may change
        // while the write is pending.
        const Group stored = group;
        auto storing = store->upsertGroup(stored);
        co_await std::move(storing);
        if (life.expired())
            co_return;
        logState(u"group", u"avatar_ok", Json::object());
        m_sources.notify();
    } catch (const std::exception& error) {
        if (!life.expired())
            logState(u"error", u"grp_avatar_dl_fail", Json { { "err", error.what() } });
    }
}

} // namespace velkani
