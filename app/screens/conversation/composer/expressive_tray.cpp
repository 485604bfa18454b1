/*
 * Reads the packs afresh from the state for each property, so the tray stores only the user's
 * choices and the loaded faces. initIdentity picks the first character and starts one load per
 * character of each pack; a face lands in m_faces under its pack and character and is announced by
 * facesChanged, while other changes go out through changed. The preview is held as a pair of ids,
 * from which previewName and sendText look up the template again.
 */
#include "app/screens/conversation/composer/expressive_tray.h"

#include "app/l10n/device_region.h"
#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <functional>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const std::vector<MmPack>& noPacks()
{
    // Packs are handed out by reference, so the empty list must outlive the call.
    static const std::vector<MmPack> none;
    return none;
}

// Asks the cache for one character's face; a face that fails stays missing.
QCoro::Task<> loadFace(QPointer<ExpressiveTray> tray, std::shared_ptr<MmAssets> assets, MmPack pack,
    MmCharacter character, std::function<void(MmIdentity)> arrived)
{
    // The task is dropped by its starter, so a failure has to end here. The parameters are held by
    // value, which keeps the cache alive and the pack readable through the wait.
    try {
        auto facing = assets->characterFace(pack, character);
        QImage face = co_await std::move(facing);
        if (tray)
            arrived(MmIdentity(std::move(face)));
    } catch (const std::exception&) {
        // The bubble keeps its initial and the tiles draw without a face.
    }
}

} // namespace

ExpressiveTray::ExpressiveTray(QObject* parent) : QObject(parent)
{
    followState();
}

void ExpressiveTray::followState()
{
    // The method passes itself to the scope lookup as well. The signal follows because packs, hits
    // and notice are all read through m_state.
    m_state = AppScope::maybeOf(this, &ExpressiveTray::followState);
    Q_EMIT changed();
}

const std::vector<MmPack>& ExpressiveTray::packs() const
{
    return m_state ? m_state->media().packs().mmPacks() : noPacks();
}

void ExpressiveTray::setSearch(const QString& text)
{
    if (text == m_search)
        return;
    m_search = text;
    Q_EMIT changed();
}

QString ExpressiveTray::kindName() const
{
    return m_kind == MmKind::loop ? u"loop"_s : u"sticker"_s;
}

bool ExpressiveTray::hasPacks() const
{
    return !packs().empty();
}

std::vector<ExpressiveTray::Character> ExpressiveTray::charactersOf(const std::vector<MmPack>& packs)
{
    std::vector<Character> out;
    // Packs listing a, b and then b, c give a, b, c; b keeps the name from the first pack.
    for (const MmPack& pack : packs)
        for (const MmCharacter& character : pack.characters)
            if (std::none_of(out.begin(), out.end(), [&](const Character& c) { return c.id == character.id; }))
                out.push_back({ character.id, character.name });
    return out;
}

QVariantList ExpressiveTray::characters() const
{
    QVariantList out;
    for (const Character& c : charactersOf(packs()))
        out.append(QVariantMap { { u"id"_s, c.id }, { u"name"_s, c.name },
            { u"initial"_s, c.name.isEmpty() ? u"?"_s : c.name.left(1).toUpper() } });
    return out;
}

std::vector<MmIndexHit> ExpressiveTray::hitsOf(
    const std::vector<MmPack>& packs, const QString& search, MmKind kind, const QString& identity)
{
    std::vector<MmIndexHit> hits = MmIndex(packs).search(search, kind);
    // Filtering after the search leaves the remaining hits in the search's order.
    if (!identity.isEmpty())
        std::erase_if(hits, [&](const MmIndexHit& hit) { return hit.tmpl->character != identity; });
    return hits;
}

QVariantList ExpressiveTray::hits() const
{
    QVariantList out;
    for (const MmIndexHit& hit : hitsOf(packs(), m_search, m_kind, m_identity))
        out.append(
            QVariantMap { { u"pack"_s, hit.pack->id }, { u"tmpl"_s, hit.tmpl->id }, { u"name"_s, hit.tmpl->name } });
    return out;
}

QString ExpressiveTray::notice() const
{
    // One template without an expr in any pack is enough to raise the notice.
    const bool old = std::any_of(packs().begin(), packs().end(), [](const MmPack& pack) {
        return std::any_of(pack.templates.begin(), pack.templates.end(), [](const MmTemplate& t) { return !t.expr; });
    });
    if (!old)
        return {};
    // m_state needs no test here: without a state there are no packs, and the method has already
    // returned.
    return m_state->media().packs().mmUpdatesAvailable() > 0 ? u"update"_s : u"old"_s;
}

QString ExpressiveTray::previewName() const
{
    const MmPack* shown = m_preview ? pack(m_preview->first) : nullptr;
    const MmTemplate* tmpl = shown ? shown->tmpl(m_preview->second) : nullptr;
    return tmpl ? tmpl->name : QString();
}

QString ExpressiveTray::searchHint()
{
    // The sentence is split around the device word, and the blanks at the joins belong to the
    // translated pieces.
    return tx(u"Search reactions — on this "_s) + kPhone() + tx(u" only"_s);
}

QString ExpressiveTray::emptyTitle()
{
    return tx(u"No reaction pack on this "_s) + kPhone() + tx(u" yet"_s);
}

QString ExpressiveTray::footNote()
{
    return tx(u"Drawn on your "_s) + kPhone() + tx(u" · nothing fetched, nothing tracked"_s);
}

void ExpressiveTray::initIdentity()
{
    // Without packs, or without characters in the first one, the flag stays unset, so a later call
    // can still do the work.
    if (m_initialised || packs().empty() || packs().front().characters.empty())
        return;
    // Set before the signal, so a handler that calls this method again returns at once and no face
    // is loaded twice.
    m_initialised = true;
    m_identity = packs().front().characters.front().id;
    Q_EMIT changed();
    const QPointer<ExpressiveTray> self = this;
    for (const MmPack& pack : packs())
        for (const MmCharacter& character : pack.characters) {
            // The pack is part of the key, so a character found in two packs has a face from each.
            const QString key = MmAssets::_k(pack.id, character.id);
            auto loading = loadFace(self, assets(), pack, character, [self, key](MmIdentity face) {
                // loadFace calls this only after checking that the tray still exists, so self is
                // not tested again.
                self->m_faces[key] = std::make_shared<const MmIdentity>(std::move(face));
                Q_EMIT self->facesChanged();
            });
            // A started coroutine runs on when its task is dropped.
            Q_UNUSED(loading);
        }
}

void ExpressiveTray::pickIdentity(const QString& id)
{
    if (id == m_identity)
        return;
    m_identity = id;
    Q_EMIT changed();
}

void ExpressiveTray::pickKind(const QString& kind)
{
    // Any word other than "sticker" selects loop.
    const MmKind picked = kind == u"sticker" ? MmKind::sticker : MmKind::loop;
    if (picked == m_kind)
        return;
    m_kind = picked;
    Q_EMIT changed();
}

void ExpressiveTray::open(const QString& pack, const QString& tmpl)
{
    // Ids rather than pointers are kept, so a pack that has since gone gives an empty name and an
    // empty send text.
    m_preview = std::make_pair(pack, tmpl);
    Q_EMIT changed();
}

void ExpressiveTray::back()
{
    m_preview.reset();
    Q_EMIT changed();
}

MmRef ExpressiveTray::refFor(const MmPack& pack, const MmTemplate& tmpl) const
{
    // With fox chosen, a pack that has fox sends its template as fox; a pack without it sends the
    // template's own character.
    const QString face = pack.character(m_identity) ? m_identity : tmpl.character;
    return MmRef { pack.id, tmpl.id, face };
}

QString ExpressiveTray::sendText() const
{
    const MmPack* shown = m_preview ? pack(m_preview->first) : nullptr;
    const MmTemplate* tmpl = shown ? shown->tmpl(m_preview->second) : nullptr;
    return tmpl ? refFor(*shown, *tmpl).encode() : QString();
}

const MmPack* ExpressiveTray::pack(const QString& id) const
{
    return m_state ? m_state->media().packs().mmPack(id) : nullptr;
}

std::shared_ptr<MmAssets> ExpressiveTray::assets() const
{
    return m_state ? m_state->media().packs().assets() : nullptr;
}

std::shared_ptr<const MmIdentity> ExpressiveTray::characterFace(const QString& character) const
{
    // Goes through the packs in order and passes over those whose face has not arrived or failed,
    // so the result can change as faces load.
    for (const MmPack& pack : packs())
        if (const auto face = m_faces.find(MmAssets::_k(pack.id, character)); face != m_faces.end())
            return face->second;
    return nullptr;
}

std::shared_ptr<const MmIdentity> ExpressiveTray::tileFace(const MmPack& pack, const MmTemplate& tmpl) const
{
    // The chosen character comes first and the template's own second, as in refFor, but here a
    // face must have loaded to count. Until the chosen one arrives the tile may show the
    // template's own, and null means neither is there.
    for (const QString& character : { m_identity, tmpl.character })
        if (const auto face = m_faces.find(MmAssets::_k(pack.id, character)); face != m_faces.end())
            return face->second;
    return nullptr;
}

} // namespace velkani
