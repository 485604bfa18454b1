/*
 * Looks up the user's stored face card and installs sticker packs. An install hands the bytes to
 * StickerPackFile, reads the resulting folder, updates the pack map in memory, writes that whole
 * map to the store, and then logs and notifies the listeners.
 */
#include "app/data/secure_store.h"
#include "app/data/sticker_packs.h"
#include "app/data/velkani_storage.h"
#include "app/state/app_state.h"
#include "app/state/common/state_saves.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<bool> AppState::hasMyFaceCard()
{
    const auto store = m_store;
    auto reading = store->readSelfFaceCard();
    const std::optional<QString> path = co_await std::move(reading);
    co_return path && !path->isEmpty();
}

QCoro::Task<QString> AppState::installStickerPack(QByteArray bytes, PublicKey32 publisher)
{
    const InstalledPack pack = StickerPackFile::install(bytes, publisher);
    const QDir folder(*VelkaniStorage::instance().dirFor(u"stickers") + u'/' + pack.id);
    // A face-reaction pack is told apart by its manifest beside the pictures.
    const bool reactionPack = folder.exists(u"manifest.json"_s);
    if (reactionPack) {
        // Dropping the id keeps an earlier sticker entry from outliving a reinstall of the same id
        // as a face-reaction pack.
        m_collections.stickerPacks.erase(pack.id);
    } else {
        QStringList paths;
        for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
            paths.append(file.absoluteFilePath());
        // Plain string order, so "B.png" comes before "a.png"; the saved file order does not rest
        // on how the folder was listed.
        std::sort(paths.begin(), paths.end());
        Json files = Json::array();
        for (const QString& path : paths)
            files.push_back(path.toStdString());
        m_collections.stickerPacks[pack.id] = Json { { "n", pack.name.toStdString() }, { "files", files } };
    }
    // The store takes one JSON text for all packs, so the map is written whole and an erased pack
    // vanishes by being absent.
    Json all = Json::object();
    for (const auto& [id, entry] : m_collections.stickerPacks)
        all[id.toStdString()] = entry;
    auto saving = saveQuietly(m_store->saveStickerPacks(qstr(all.dump())));
    co_await std::move(saving);
    _log(u"ui"_s, reactionPack ? u"mm_pack_installed"_s : u"sticker_pack_installed"_s,
        Json { { "id", pack.id.toStdString() }, { "files", pack.files } });
    notifyListeners();
    const QString name = pack.name;
    co_return name;
}

} // namespace velkani
