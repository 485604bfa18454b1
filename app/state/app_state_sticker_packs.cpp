/*
 * Answers whether the user has a face card of their own and installs sticker packs from raw bytes.
 * An install updates the pack map in memory, notifies, and only then awaits the save, so listeners
 * see the pack before it is stored.
 */
#include "app/data/secure_store.h"
#include "app/data/sticker_packs.h"
#include "app/state/app_state.h"
#include "app/state/state_saves.h"

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<bool> AppState::hasMyFaceCard()
{
    // The read goes through this local copy across the suspension, whatever m_store holds by then.
    const auto store = m_store;
    auto reading = store->readSelfFaceCard();
    const std::optional<QString> path = co_await std::move(reading);
    co_return path && !path->isEmpty();
}

QCoro::Task<QString> AppState::installStickerPack(QByteArray bytes)
{
    const InstalledPack pack = StickerPackFile::install(bytes);
    Json& kept = m_collections.stickerPacks[pack.id];
    // A new id starts as a JSON null and becomes an object here. An entry that is already an
    // object keeps its other fields, and only "n" is replaced.
    if (!kept.is_object())
        kept = Json::object();
    kept["n"] = pack.name.toStdString();
    // The store takes all packs as one text, so the whole map is written even for one new pack.
    Json all = Json::object();
    for (const auto& [id, entry] : m_collections.stickerPacks)
        all[id.toStdString()] = entry;
    _log(u"sticker"_s, u"pack_installed"_s, Json { { "files", pack.files } });
    notifyListeners();
    auto saving = saveQuietly(m_store->saveStickerPacks(qstr(all.dump())));
    co_await std::move(saving);
    const QString name = pack.name;
    co_return name;
}

} // namespace velkani
