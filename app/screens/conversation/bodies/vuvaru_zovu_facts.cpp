/*
 * Turns the text of a face-reaction message into the values its body binds to. Each rebuild finds
 * the message again, computes a complete set of values and announces it only if it differs from
 * the last.
 */
#include "app/screens/conversation/bodies/vuvaru_zovu_facts.h"

#include "app/l10n/lang.h"
#include "app/models/conversation.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

// While the base constructor runs, a virtual call cannot reach this class's rebuild(), so the
// first one is made here.
VuvaruZovuFacts::VuvaruZovuFacts(QObject* parent) : MessageFollower(parent)
{
    rebuild();
}

void VuvaruZovuFacts::rebuild()
{
    const auto [state, conversation, message] = find();
    // Set before the comparison, so the state is current even when no signal follows.
    m_state = state;
    Shown shown = message ? shownFor(*state, *conversation, *message) : Shown();
    if (shown == m_shown)
        return;
    m_shown = std::move(shown);
    Q_EMIT changed();
}

VuvaruZovuFacts::Shown VuvaruZovuFacts::shownFor(
    const AppState& state, const Conversation& conversation, const Message& message)
{
    Shown s;
    const std::optional<MmRef> ref = MmRef::decode(message.text());
    if (!ref) {
        s.shown = u"unreadable"_s;
        return s;
    }
    // Filled in before the pack is looked up, as the placeholder and getPack() need the name when
    // the pack is missing.
    s.packId = ref->pack;
    const MmPack* pack = state.media().packs().mmPack(ref->pack);
    const MmTemplate* tmpl = pack ? pack->tmpl(ref->tmpl) : nullptr;
    if (!tmpl) {
        s.shown = u"missing"_s;
        return s;
    }
    s.shown = u"reaction"_s;
    const bool loop = tmpl->kind == MmKind::loop;
    s.side = loop ? kLoopSide : kStickerSide;
    s.play = plays(*tmpl);
    // Rounded corners are for a loop with a background; a sticker gets 0.
    s.radius = loop && tmpl->bg ? 16 : 0;
    // Stays empty for an own message. A received one without a sender id counts as the chat
    // contact's.
    std::optional<QString> sender;
    if (!message.mine())
        sender = message.senderId() ? message.senderId() : conversation.contact().accountId();
    s.reaction = Reaction { *ref, message.mine(), sender };
    return s;
}

QString VuvaruZovuFacts::placeholder() const
{
    // Meant for "unreadable" and "missing"; any other state also gets the pack sentence, so
    // callers check `shown` first.
    if (m_shown.shown == u"unreadable")
        return tx(u"A reaction this build cannot read"_s);
    return tx(u"A reaction from the "_s) + u'"' + m_shown.packId + u'"' + tx(u" pack — tap to get it"_s);
}

void VuvaruZovuFacts::getPack(QQuickItem* from) const
{
    if (m_shown.shown == u"missing")
        HomeRoutes::instance()->pushPage(from, u"ReactionPacksScreen"_s, { { u"packId"_s, m_shown.packId } });
}

} // namespace velkani
