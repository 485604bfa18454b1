/*
 * Gathers call engine, settings, chat and call state into plain fact structs that the rules can
 * read without AppState. The structs are snapshots: they do not follow later changes, so each
 * reading needs a fresh call.
 */
#include "app/screens/calls/call_screen_facts.h"

#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"

namespace velkani {

// The result points into the loaded list, so use it before that list can change. It is null both
// while no list is loaded and when no contact matches.
const Conversation* callContactFor(AppState& state, const QString& peer)
{
    const QList<Conversation>* chats = state.loadedConversations();
    if (!chats)
        return nullptr;
    for (const Conversation& chat : *chats)
        if (chat.contact().accountId() == peer)
            return &chat;
    return nullptr;
}

std::optional<QString> callContactLabel(AppState& state, const QString& peer)
{
    const Conversation* chat = callContactFor(state, peer);
    return chat ? std::optional<QString>(state.contacts().contactDisplay(*chat)) : std::nullopt;
}

CallOverlayFacts callOverlayFacts(AppState& state)
{
    const CallEngine& engine = state.callEngine();
    CallOverlayFacts facts;
    facts.phase = engine.phase();
    // A borrowed pointer: the facts do not keep the session alive.
    facts.session = engine.session().get();
    facts.endReason = engine.endReason();
    facts.hidePeerSetting = state.settings().calls.hidePeerId;
    facts.nowMs = Clock::instance().nowMs();
    if (facts.session) {
        facts.contactLabel = callContactLabel(state, facts.session->peer);
        // Asked only for an encrypted call; no answer counts as not post-quantum.
        if (facts.session->e2eeOn)
            facts.postQuantum = state.chats().postQuantumWith(facts.session->peer).value_or(false);
    }
    return facts;
}

CallControlFacts callControlFacts(AppState& state)
{
    const CallEngine& engine = state.callEngine();
    CallScreenState& screen = state.calls().screen();
    CallControlFacts facts;
    facts.phase = engine.phase();
    facts.session = engine.session().get();
    facts.videoAskPending = engine.videoAskPending();
    // Testing canRecord first keeps an unset hook from being called; it then counts as no
    // recorder.
    facts.recorderAvailable = engine.canRecord && engine.canRecord();
    facts.notesOn = screen.callToolOn(QStringLiteral("notes"));
    facts.transcribeOn = screen.callToolOn(QStringLiteral("transcribe"));
    facts.summarizeOn = screen.callToolOn(QStringLiteral("summarize"));
    facts.answering = state.calls().rings().answering();
    return facts;
}

} // namespace velkani
