#pragma once

// The installed add-on packs of the account's state: installing a signed
// pack file (a sticker pack goes into the persisted table, a face-reaction
// pack with its manifest is loaded), removal, the start-up load of the
// installed face-reaction packs, their lookups and sizes; the published pack
// index (cached for kIndexAge), getting a published pack, the once-per-run
// automatic update and its switch; and the faces and moods that reactions
// show. Built by the state over its hooks (pack_hooks.h). Main thread only.

#include "app/data/sticker_packs.h"
#include "app/expressive/mm_assets.h"
#include "app/expressive/mm_identity.h"
#include "app/expressive/mm_index.h"
#include "app/expressive/mm_pack.h"
#include "app/expressive/mm_pack_store.h"
#include "app/expressive/mm_ref.h"
#include "app/state/common/life_token.h"
#include "app/state/social/pack_hooks.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class PackFamily {
public:
    static constexpr std::chrono::seconds kIndexAge { 600 };

    explicit PackFamily(PackHooks hooks);
    PackFamily(const PackFamily&) = delete;
    PackFamily& operator=(const PackFamily&) = delete;

    // ---- installed packs
    // Installs a pack file signed by `publisher` and answers its name. A
    // refused file throws StickerPackError with the user's sentence and
    // changes nothing.
    QCoro::Task<QString> installStickerPack(QByteArray bytes, PublicKey32 publisher = StickerPackFile::publisherKey());
    // Unloads the pack, drops it from the table and deletes its folder; an
    // unknown id changes, writes and tells nothing.
    QCoro::Task<> removeStickerPack(QString id);
    const std::vector<MmPack>& mmPacks() const { return m_packs; }
    const MmPack* mmPack(const QString& id) const;
    std::optional<int> mmInstalledVersion(const QString& id) const;
    // Bytes of the files directly in the pack's folder; 0 on any failure.
    static qint64 mmPackBytes(const QString& id);
    // A search over the loaded packs that sees later changes.
    MmIndex mmIndex() const { return MmIndex(m_packs); }
    // Loads every installed face-reaction pack; run once by the settings load.
    QCoro::Task<> _loadVuvaruZovu();
    // Loads (or replaces, at the end of the list) one pack from its folder;
    // a manifest that does not parse is logged and leaves the list.
    void _loadInstalledMmPack(const QString& folder, const QByteArray& manifest);
    // Saves the table of sticker packs; a failed save is logged by the store.
    QCoro::Task<> _persistStickerPacks();

    // ---- published packs
    // The published index, fetched again when the copy is older than `maxAge`.
    // Throws MmPackStoreException.
    QCoro::Task<std::vector<MmPackIndexEntry>> mmFetchIndex(std::chrono::milliseconds maxAge = kIndexAge);
    const std::optional<std::vector<MmPackIndexEntry>>& mmIndexEntries() const { return m_index; }
    // Downloads, checks and installs a published pack; answers its name.
    // Throws MmPackStoreException or StickerPackError.
    QCoro::Task<QString> mmGetPack(MmPackIndexEntry entry, MmPackStore::Progress onProgress = {});
    // Once per run, with automatic updates on and outside a test run: gets
    // every loaded pack whose published version is higher. Never throws.
    QCoro::Task<> mmAutoUpdatePacks();
    bool mmAutoChecked() const { return m_autoChecked; }
    QCoro::Task<> setPacksAutoUpdate(bool on);
    // Index entries newer than the loaded pack of their id; 0 without an index.
    int mmUpdatesAvailable() const;

    // ---- faces and moods of reactions
    // The face a reaction shows: the sender's card for "self" (mine: the
    // user's), otherwise the pack character's own face.
    QCoro::Task<std::optional<MmIdentity>> mmFaceFor(MmRef ref, bool mine, std::optional<QString> sender = {});
    // The decoded face card of a sealed file, cached by path.
    QCoro::Task<std::optional<MmIdentity>> mmIdentityAt(QString path);
    // The template character's own face.
    QCoro::Task<std::optional<MmIdentity>> mmFallbackFace(MmPack pack, MmTemplate tmpl);
    // The last mood of an account (or "self") that can be drawn with a face.
    std::optional<MmMood> mmMoodFor(const std::optional<QString>& account) const;

    MmPackStore& store() { return m_store; }
    const std::shared_ptr<MmAssets>& assets() const { return m_assets; }

private:
    QCoro::Task<std::optional<MmIdentity>> characterIdentity(MmPack pack, QString characterId);
    QCoro::Task<std::optional<QString>> selfFaceCardPath();

    const PackHooks m_hooks;
    const LifeToken m_life;
    std::vector<MmPack> m_packs;
    MmPackStore m_store;
    const std::shared_ptr<MmAssets> m_assets = std::make_shared<MmAssets>();
    std::optional<std::vector<MmPackIndexEntry>> m_index;
    std::optional<QDateTime> m_indexAt;
    bool m_autoChecked = false;
    std::map<QString, MmIdentity> m_identities;
    // The user's face card as last read from the settings.
    std::optional<QString> m_selfFaceCard;
};

} // namespace velkani
