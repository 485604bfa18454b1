/*
 * Installs, loads, updates and removes packs kept in one folder per id, and finds the faces and
 * moods that reactions show. A published pack flows from the index through mmGetPack into
 * installStickerPack, where a manifest sends it to m_packs and its absence sends it to the hooks'
 * persisted table. m_packs lives in memory alone and is rebuilt from the folders at start-up, so
 * the table need not mention those packs. Tasks that touch members after an await take a life
 * watch first and stop once the object is gone. Loaded versions are compared with the cached index
 * to find updates.
 */
#include "app/state/social/pack_family.h"

#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/net/transport/deployment.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/util/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace velkani {

using namespace Qt::StringLiterals;

namespace {

const QString kManifest = u"manifest.json"_s;

// The id is appended as it stands, so id "abc" gives the stickers folder plus "/abc". Nullopt
// means the storage has no stickers folder, not that the pack is missing.
std::optional<QString> packFolder(const QString& id)
{
    const std::optional<QString> stickers = VelkaniStorage::instance().dirFor(u"stickers");
    if (!stickers)
        return std::nullopt;
    return *stickers + u'/' + id;
}

// The regular files directly inside a folder.
QFileInfoList filesIn(const QString& folder)
{
    // Hidden files are listed, links and subfolders are not. A missing folder gives an empty list,
    // so callers see no files rather than an error.
    return QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
}

// Throws the file's error: the start-up scan ends on it.
QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error((u"cannot read "_s + path + u": "_s + file.errorString()).toStdString());
    return file.readAll();
}

} // namespace

// The store is built from m_hooks, not from the parameter, which has been moved from by then. This
// relies on m_hooks being declared before m_store, and on http not being null.
PackFamily::PackFamily(PackHooks hooks) : m_hooks(std::move(hooks)), m_store(*m_hooks.http)
{
}

// ---- installed packs ---------------------------------------------------------

QCoro::Task<QString> PackFamily::installStickerPack(QByteArray bytes, PublicKey32 publisher)
{
    const InstalledPack pack = StickerPackFile::install(bytes, publisher);
    const QString folder = *packFolder(pack.id);
    std::map<QString, Json>& table = m_hooks.stickerPacks();
    // Taken before the first await, because afterwards m_life itself may be gone. The table
    // reference is likewise used only before an await.
    const LifeToken::Watch life = m_life.watch();
    // A face-reaction pack is told apart by its manifest beside the pictures.
    if (QFileInfo::exists(folder + u'/' + kManifest)) {
        // The id may have been a plain sticker pack until now; its old entry must not stay in the
        // saved table beside the loaded pack.
        table.erase(pack.id);
        auto saving = _persistStickerPacks();
        co_await std::move(saving);
        // The name can still be answered, since the pack description belongs to this task and not
        // to the object.
        if (life.gone())
            co_return pack.name;
        // The manifest is read before the call, outside the parser's own try. An unreadable file
        // therefore throws out of this task, while one that does not parse is only logged.
        _loadInstalledMmPack(folder, readWhole(folder + u'/' + kManifest));
        logState(u"ui"_s, u"mm_pack_installed"_s, Json { { "id", pack.id.toStdString() }, { "files", pack.files } });
    } else {
        QStringList paths;
        for (const QFileInfo& file : filesIn(folder))
            paths.append(file.absoluteFilePath());
        // Plain string order, so "10.png" comes before "2.png". The saved list keeps this order.
        std::sort(paths.begin(), paths.end());
        Json files = Json::array();
        for (const QString& path : paths)
            files.push_back(path.toStdString());
        // Assigning replaces an earlier entry of the same id, so installing again leaves one entry
        // with the new name and paths.
        table[pack.id] = Json { { "n", pack.name.toStdString() }, { "files", files } };
        auto saving = _persistStickerPacks();
        co_await std::move(saving);
        if (life.gone())
            co_return pack.name;
        logState(
            u"ui"_s, u"sticker_pack_installed"_s, Json { { "id", pack.id.toStdString() }, { "files", pack.files } });
    }
    m_hooks.notify();
    co_return pack.name;
}

QCoro::Task<> PackFamily::removeStickerPack(QString id)
{
    const auto loaded = std::erase_if(m_packs, [&id](const MmPack& pack) { return pack.id == id; });
    // Both erasures run before the test, so a pack held in either place is found. An unknown id
    // stops below and never reaches the recursive delete.
    const auto listed = m_hooks.stickerPacks().erase(id);
    if (loaded == 0 && listed == 0)
        co_return;
    if (const std::optional<QString> folder = packFolder(id))
        QDir(*folder).removeRecursively();
    const LifeToken::Watch life = m_life.watch();
    auto saving = _persistStickerPacks();
    co_await std::move(saving);
    if (life.gone())
        co_return;
    logState(u"ui"_s, u"sticker_pack_removed"_s, Json { { "id", id.toStdString() } });
    m_hooks.notify();
}

// The pointer goes into m_packs and is good only until a pack is loaded or removed; don't hold it
// over an await.
const MmPack* PackFamily::mmPack(const QString& id) const
{
    const auto found
        = std::find_if(m_packs.begin(), m_packs.end(), [&id](const MmPack& pack) { return pack.id == id; });
    return found == m_packs.end() ? nullptr : &*found;
}

// Nullopt covers plain sticker packs too, as they are not in m_packs. They therefore never count
// as having an update.
std::optional<int> PackFamily::mmInstalledVersion(const QString& id) const
{
    const MmPack* pack = mmPack(id);
    return pack ? std::optional<int>(pack->version) : std::nullopt;
}

qint64 PackFamily::mmPackBytes(const QString& id)
{
    const std::optional<QString> folder = packFolder(id);
    if (!folder)
        return 0;
    qint64 bytes = 0;
    for (const QFileInfo& file : filesIn(*folder))
        bytes += file.size();
    return bytes;
}

QCoro::Task<> PackFamily::_loadVuvaruZovu()
{
    const std::optional<QString> stickers = VelkaniStorage::instance().dirFor(u"stickers");
    if (!stickers)
        co_return;
    // An unreadable manifest ends the scan but keeps what was loaded: with three folders and the
    // second unreadable, the first pack stays, the third is not tried, and the face card below is
    // still read. A manifest that does not parse is handled inside the load and does not end the
    // scan.
    try {
        const QDir root(*stickers);
        if (!root.exists())
            throw std::runtime_error((u"no folder "_s + *stickers).toStdString());
        for (const QFileInfo& sub : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
            const QString manifest = sub.absoluteFilePath() + u'/' + kManifest;
            if (QFileInfo::exists(manifest))
                _loadInstalledMmPack(sub.absoluteFilePath(), readWhole(manifest));
        }
    } catch (const std::exception& error) {
        logState(u"error"_s, u"mm_installed_scan_fail"_s, Json { { "err", error.what() } });
    }
    // Called for its side effect: it fills m_selfFaceCard, which mmMoodFor needs because it cannot
    // wait for the settings.
    auto reading = selfFaceCardPath();
    co_await std::move(reading);
}

void PackFamily::_loadInstalledMmPack(const QString& folder, const QByteArray& manifest)
{
    try {
        MmPack pack = MmPack::parse(manifest, MmPack::folderLoader(folder));
        // Runs only after the parse has succeeded, so a broken manifest leaves the earlier loaded
        // copy in place.
        std::erase_if(m_packs, [&pack](const MmPack& loaded) { return loaded.id == pack.id; });
        // The count and id are taken for the log before the pack is moved into the list.
        const int templates = int(pack.templates.size());
        const QString id = pack.id;
        m_packs.push_back(std::move(pack));
        logState(u"mm"_s, u"pack_loaded"_s, Json { { "id", id.toStdString() }, { "n", templates } });
    } catch (const std::exception& error) {
        logState(u"error"_s, u"mm_pack_parse_fail"_s,
            Json { { "dir", QFileInfo(folder).fileName().toStdString() }, { "err", error.what() } });
    }
}

QCoro::Task<> PackFamily::_persistStickerPacks()
{
    // The whole table is written each time, from a copy made before the await. Starting from an
    // object makes an empty table save as {} rather than null.
    Json all = Json::object();
    for (const auto& [id, entry] : m_hooks.stickerPacks())
        all[id.toStdString()] = entry;
    auto saving = saveQuietly(m_hooks.settings->saveStickerPacks(QString::fromStdString(all.dump())));
    co_await std::move(saving);
}

// ---- published packs -----------------------------------------------------------

QCoro::Task<std::vector<MmPackIndexEntry>> PackFamily::mmFetchIndex(std::chrono::milliseconds maxAge)
{
    const QDateTime now = Clock::instance().nowLocal();
    // The copy must be strictly younger than maxAge: with 600 seconds, an age of 599999 ms is
    // served from memory and 600000 ms fetches again. A maxAge of zero rejects even a copy from
    // the same millisecond.
    if (m_index && m_indexAt && m_indexAt->msecsTo(now) < maxAge.count()) {
        // A copy: the task's result would move out of a member it names.
        std::vector<MmPackIndexEntry> cached = *m_index;
        co_return cached;
    }
    const LifeToken::Watch life = m_life.watch();
    auto fetching = m_store.fetchIndex();
    // A throw here leaves the previous index and its time as they were.
    std::vector<MmPackIndexEntry> entries = co_await std::move(fetching);
    if (life.gone())
        co_return entries;
    m_index = entries;
    // The clock is read again, so the age counts from the arrival of the index and not from the
    // start of the request.
    m_indexAt = Clock::instance().nowLocal();
    m_hooks.notify();
    co_return entries;
}

QCoro::Task<QString> PackFamily::mmGetPack(MmPackIndexEntry entry, MmPackStore::Progress onProgress)
{
    const LifeToken::Watch life = m_life.watch();
    auto downloading = m_store.download(entry, std::move(onProgress));
    const QByteArray bytes = co_await std::move(downloading);
    if (life.gone())
        co_return entry.name;
    // The publisher is left to its default key, so a downloaded pack passes the same installation
    // as a file opened with that default. Errors from either step go on to the caller.
    auto installing = installStickerPack(bytes);
    const QString name = co_await std::move(installing);
    logState(u"mm"_s, u"pack_got"_s, Json { { "id", entry.id.toStdString() }, { "v", entry.version } });
    co_return name;
}

QCoro::Task<> PackFamily::mmAutoUpdatePacks()
{
    if (m_autoChecked)
        co_return;
    // Decided once per run: a later join never asks again.
    m_autoChecked = true;
    // The flag is already set here, so a switch that is off now, or an index fetch that fails
    // below, still uses up this run's only check.
    if (!m_hooks.packsAuto() || Deployment::testRun())
        co_return;
    const LifeToken::Watch life = m_life.watch();
    std::vector<MmPackIndexEntry> entries;
    try {
        auto fetching = mmFetchIndex();
        entries = co_await std::move(fetching);
    } catch (const std::exception& error) {
        if (!life.gone())
            logState(u"mm"_s, u"pack_auto_index_fail"_s, Json { { "err", EventLog::errorType(error) } });
        co_return;
    }
    // The entries are this task's own copy, so another index fetch during a download cannot
    // disturb the loop.
    for (const MmPackIndexEntry& entry : entries) {
        if (life.gone())
            co_return;
        // Looked up anew on each pass, as the list may change while a download waits. Installed 3
        // and published 4 is fetched; 3 and 3 is skipped, and so is a pack that is not loaded, so
        // new packs never arrive this way.
        const std::optional<int> installed = mmInstalledVersion(entry.id);
        if (!installed || *installed >= entry.version)
            continue;
        // Each pack has its own try, so one failed download does not keep the others from
        // updating.
        try {
            auto getting = mmGetPack(entry);
            co_await std::move(getting);
            logState(u"mm"_s, u"pack_auto_updated"_s,
                Json { { "id", entry.id.toStdString() }, { "from", *installed }, { "to", entry.version } });
        } catch (const std::exception& error) {
            logState(u"mm"_s, u"pack_auto_update_fail"_s,
                Json { { "id", entry.id.toStdString() }, { "err", EventLog::errorType(error) } });
        }
    }
    if (!life.gone())
        m_hooks.notify();
}

QCoro::Task<> PackFamily::setPacksAutoUpdate(bool on)
{
    // The switch changes and listeners are told before the save is awaited. Nothing here starts an
    // update.
    m_hooks.packsAuto() = on;
    logState(u"packs"_s, u"auto"_s, Json { { "on", on } });
    m_hooks.notify();
    auto saving = saveQuietly(m_hooks.settings->savePacksAuto(on));
    co_await std::move(saving);
}

int PackFamily::mmUpdatesAvailable() const
{
    if (!m_index)
        return 0;
    // Uses the same test as the automatic update. With a at 3, b at 2 and c at 1 in the index, and
    // a at 2 and b at 2 loaded, the answer is 1.
    return int(std::count_if(m_index->begin(), m_index->end(), [this](const MmPackIndexEntry& entry) {
        const std::optional<int> installed = mmInstalledVersion(entry.id);
        return installed && *installed < entry.version;
    }));
}

// ---- faces and moods ------------------------------------------------------------

QCoro::Task<std::optional<QString>> PackFamily::selfFaceCardPath()
{
    const LifeToken::Watch life = m_life.watch();
    auto reading = m_hooks.settings->readSelfFaceCard();
    const std::optional<QString> stored = co_await std::move(reading);
    if (life.gone())
        co_return std::nullopt;
    std::optional<QString> path;
    if (stored && !stored->isEmpty()) {
        const QString resolved = m_hooks.resolveMedia(*stored);
        // A stored card whose file has vanished counts as no card, and the line below then clears
        // the remembered path too.
        if (QFileInfo::exists(resolved))
            path = resolved;
    }
    m_selfFaceCard = path;
    co_return path;
}

QCoro::Task<std::optional<MmIdentity>> PackFamily::mmFaceFor(MmRef ref, bool mine, std::optional<QString> sender)
{
    // Even a "self" reaction needs its pack loaded, or no face is shown.
    const MmPack* pack = mmPack(ref.pack);
    if (!pack)
        co_return std::nullopt;
    if (ref.isSelf()) {
        std::optional<QString> path;
        if (mine) {
            auto reading = selfFaceCardPath();
            path = co_await std::move(reading);
        } else if (sender) {
            const auto& cards = m_hooks.peerFaceCards();
            if (const auto card = cards.find(*sender); card != cards.end())
                path = card->second;
        }
        // This also stops the task when the object went away during the settings read, since
        // selfFaceCardPath then answers nullopt. Without it mmIdentityAt would be called on a dead
        // object.
        if (!path)
            co_return std::nullopt;
        auto decoding = mmIdentityAt(*path);
        std::optional<MmIdentity> identity = co_await std::move(decoding);
        co_return identity;
    }
    // The pack is copied into the new task, so a change to m_packs during the wait does not affect
    // it.
    auto facing = characterIdentity(*pack, ref.face);
    std::optional<MmIdentity> identity = co_await std::move(facing);
    co_return identity;
}

QCoro::Task<std::optional<MmIdentity>> PackFamily::mmIdentityAt(QString path)
{
    // The path is the whole key and entries stay as long as the object, so a changed card is seen
    // only under a new path.
    if (const auto cached = m_identities.find(path); cached != m_identities.end()) {
        MmIdentity identity = cached->second;
        co_return identity;
    }
    const LifeToken::Watch life = m_life.watch();
    try {
        VelkaniStorage& files = VelkaniStorage::instance();
        auto reading = files.readSealed(path, files.avatarKeyFor(path));
        const std::optional<QByteArray> bytes = co_await std::move(reading);
        // Missing bytes and decoding errors are not cached, so a later call tries the file again.
        if (!bytes)
            co_return std::nullopt;
        auto decoding = MmIdentity::fromCard(*bytes);
        MmIdentity identity = co_await std::move(decoding);
        if (!life.gone())
            m_identities.insert_or_assign(path, identity);
        co_return identity;
    } catch (const std::exception& error) {
        logState(u"error"_s, u"mm_face_decode_fail"_s, Json { { "err", error.what() } });
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<MmIdentity>> PackFamily::mmFallbackFace(MmPack pack, MmTemplate tmpl)
{
    // Returns the inner task as it is. The pack is moved and the character id copied into it, so
    // it does not depend on these parameters.
    return characterIdentity(std::move(pack), tmpl.character);
}

QCoro::Task<std::optional<MmIdentity>> PackFamily::characterIdentity(MmPack pack, QString characterId)
{
    // Points into this task's own copy of the pack, so it stays good across the await.
    const MmCharacter* character = pack.character(characterId);
    if (!character)
        co_return std::nullopt;
    // Holding a share keeps the assets alive if the object is destroyed during the wait, which is
    // why no life watch is needed.
    const std::shared_ptr<MmAssets> assets = m_assets;
    auto facing = assets->characterFace(pack, *character);
    QImage face = co_await std::move(facing);
    co_return MmIdentity(std::move(face));
}

std::optional<MmMood> PackFamily::mmMoodFor(const std::optional<QString>& account) const
{
    if (!account)
        return std::nullopt;
    const auto& moods = m_hooks.moods();
    const auto noted = moods.find(*account);
    if (noted == moods.end())
        return std::nullopt;
    const MmMood& mood = noted->second;
    const MmPack* pack = mmPack(mood.ref.pack);
    const MmTemplate* tmpl = pack ? pack->tmpl(mood.ref.tmpl) : nullptr;
    // A mood counts only while its pack is loaded and still has the template with an expression.
    if (!tmpl || !tmpl->expr)
        return std::nullopt;
    // For "self" this relies on the last settings read, so a card saved since then is not seen
    // until selfFaceCardPath runs again.
    const bool hasCard = *account == u"self" ? m_selfFaceCard.has_value() : m_hooks.peerFaceCards().contains(*account);
    return hasCard ? std::optional<MmMood>(mood) : std::nullopt;
}

} // namespace velkani
