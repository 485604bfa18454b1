/*
 * Draws a reaction in three steps: find the pack on disk, pick template and face, render the first
 * frame. reactionPng() gets its pack from installedReactionPack() and ends with none when pack or
 * template is missing. The pack stays in the coroutine's frame, since the character pointer leads
 * into it while the face is fetched.
 */
#include "app/state/media/reaction_share.h"

#include "app/data/velkani_storage.h"
#include "app/expressive/mm_identity.h"
#include "app/expressive/mm_paint.h"

#include <QDir>
#include <QFile>

namespace velkani {

namespace {

// A manifest is a small text; a larger file is no pack of ours.
constexpr qint64 kMaxManifestBytes = 1 << 20;

} // namespace

std::optional<MmPack> installedReactionPack(const QString& id)
{
    const std::optional<QString> stickers = VelkaniStorage::instance().dirFor(u"stickers");
    if (!stickers)
        return std::nullopt;
    // Pack ids of references are checked words, never paths.
    const QString folder = *stickers + u'/' + id;
    QFile manifest(folder + QStringLiteral("/manifest.json"));
    // The size is tested before anything is read; a missing file is caught by open().
    if (manifest.size() > kMaxManifestBytes || !manifest.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        return MmPack::parse(manifest.readAll(), MmPack::folderLoader(folder));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QByteArray>> reactionPng(MmAssets& assets, MmRef ref)
{
    const std::optional<MmPack> pack = installedReactionPack(ref.pack);
    const MmTemplate* found = pack ? pack->tmpl(ref.tmpl) : nullptr;
    if (!found || found->track.empty())
        co_return std::nullopt;
    const MmTemplate tmpl = *found;
    // The face named by the reference wins; if neither it nor the template's own is in the pack,
    // the picture is drawn without an identity.
    const MmCharacter* character = pack->character(ref.face);
    if (!character)
        character = pack->character(tmpl.character);
    std::optional<MmIdentity> identity;
    if (character) {
        auto facing = assets.characterFace(*pack, *character);
        identity.emplace(co_await std::move(facing));
    }
    auto firsting = assets.firstFrame(*pack, tmpl);
    const QImage first = co_await std::move(firsting);
    std::optional<QByteArray> png
        = renderVuvaruZovuPng(first, tmpl, tmpl.track.front(), identity ? &*identity : nullptr);
    co_return png;
}

} // namespace velkani
