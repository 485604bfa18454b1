/*
 * Draws a face reaction at once with the face at hand, or without one, and draws it again when an
 * asynchronous lookup brings the face. New facts and changes in them lead to refresh(), which
 * starts a lookup if the key differs from the last one and then draws. The key links the two
 * sides: a running lookup compares its own copy with the item's after each wait and gives up when
 * they differ.
 */
#include "app/screens/conversation/bodies/vuvaru_zovu_composite.h"

#include "app/diag/event_log.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/common/stored_collections.h"
#include "app/state/media/media_family.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

VuvaruZovuComposite::VuvaruZovuComposite(QQuickItem* parent) : ReactionSquare(parent)
{
}

void VuvaruZovuComposite::setFacts(VuvaruZovuFacts* facts)
{
    // Setting the same facts again must not connect twice, or each change would refresh twice.
    if (facts == m_facts)
        return;
    // Without this the former facts, if still alive, would go on refreshing this item.
    if (m_facts)
        disconnect(m_facts, nullptr, this, nullptr);
    m_facts = facts;
    if (m_facts)
        connect(m_facts, &VuvaruZovuFacts::changed, this, &VuvaruZovuComposite::refresh);
    Q_EMIT factsChanged();
    refresh();
}

// For pack "p" and template "t", an own self reaction gives "p/t/own", a received one "p/t/" and
// the sender's card path, or "p/t/-" while no card is known. A card that arrives later thus
// changes the key and starts a new lookup. The facts must have a state when this is called.
QString VuvaruZovuComposite::keyFor(const VuvaruZovuFacts::Reaction& reaction) const
{
    std::optional<QString> face;
    if (!reaction.ref.isSelf()) {
        face = reaction.ref.face;
    } else if (reaction.mine) {
        // The own card's path is read with the face; a new own card comes
        // with a new view of the chat.
        face = u"own"_s;
    } else if (reaction.sender) {
        const auto& cards = m_facts->state()->collections().peerFaceCards;
        if (const auto card = cards.find(*reaction.sender); card != cards.end())
            face = card->second;
    }
    return reaction.ref.pack + u'/' + reaction.ref.tmpl + u'/' + face.value_or(u"-"_s);
}

void VuvaruZovuComposite::refresh()
{
    // A face card that appeared or changed comes with a notification of the
    // state, which the facts pass on only when what they show changed.
    AppScope::maybeOf(this, &VuvaruZovuComposite::refresh);
    if (!m_facts || !m_facts->reaction() || !m_facts->state())
        return;
    const VuvaruZovuFacts::Reaction& reaction = *m_facts->reaction();
    const QString key = keyFor(reaction);
    // Drawing follows even when the key is unchanged, so a replaced pack or template is picked up
    // with the face already found.
    if (key != m_key)
        _resolve(reaction, key);
    draw();
}

void VuvaruZovuComposite::_resolve(VuvaruZovuFacts::Reaction reaction, QString key)
{
    // Key and face are set before the coroutine starts: it checks itself against the key, and the
    // old face must not appear on the new reaction.
    m_key = key;
    m_face.reset();
    // The reaction is handed over as a copy, because the facts can replace theirs while the lookup
    // waits.
    auto running = resolving(QPointer<VuvaruZovuComposite>(this), std::move(reaction), std::move(key));
    // A started coroutine runs on when its task is dropped.
    Q_UNUSED(running);
}

QCoro::Task<> VuvaruZovuComposite::resolving(
    QPointer<VuvaruZovuComposite> self, VuvaruZovuFacts::Reaction reaction, QString key)
{
    // Asked after each wait, when the item may be gone, the key replaced, or the facts or their
    // state cleared.
    const auto current = [&] { return self && self->m_key == key && self->m_facts && self->m_facts->state(); };
    try {
        PackFamily& packs = self->m_facts->state()->media().packs();
        auto facing = packs.mmFaceFor(reaction.ref, reaction.mine, reaction.sender);
        std::optional<MmIdentity> face = co_await std::move(facing);
        if (!current())
            co_return;
        if (!face) {
            const MmPack* pack = self->m_facts->state()->media().packs().mmPack(reaction.ref.pack);
            const MmTemplate* tmpl = pack ? pack->tmpl(reaction.ref.tmpl) : nullptr;
            if (!tmpl)
                co_return;
            auto falling = self->m_facts->state()->media().packs().mmFallbackFace(*pack, *tmpl);
            face = co_await std::move(falling);
            if (!current())
                co_return;
        }
        if (!face)
            co_return;
        // Each answer makes a new constant object, so a face already handed to show() never
        // changes under its holder.
        self->m_face = std::make_shared<const MmIdentity>(std::move(*face));
        self->draw();
        Q_EMIT self->faceResolved();
    } catch (const std::exception& error) {
        // Without a face the frame is drawn alone.
        EventLog::instance().logError(u"mm_face_resolve", error);
    }
}

// Pack and template are looked up afresh each time and no pointer to them is kept. If either is
// missing, the view stays as it was.
void VuvaruZovuComposite::draw()
{
    AppState* state = m_facts ? m_facts->state() : nullptr;
    if (!state || !m_facts->reaction())
        return;
    const PackFamily& packs = state->media().packs();
    const MmPack* pack = packs.mmPack(m_facts->reaction()->ref.pack);
    const MmTemplate* tmpl = pack ? pack->tmpl(m_facts->reaction()->ref.tmpl) : nullptr;
    if (tmpl)
        show(packs.assets(), *pack, *tmpl, m_face);
}

} // namespace velkani
