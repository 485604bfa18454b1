/*
 * Copies what the bands above the message list show out of the app state into plain fields, which
 * the getters just return. A controller notification leads to rebuild(), which refills the fields
 * and emits one changed() for all of them. The actions go the other way: they look up the state
 * through the controller when called and do nothing if it is missing.
 */
#include "app/screens/conversation/header/banner_facts.h"

#include "app/diag/event_log.h"
#include "app/l10n/l10n_table.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/relay/relay_family.h"

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The strip shows one pin, so this counts the others: 3 pins give "+2", while 1 or 0 give an empty
// text.
QString moreOf(qsizetype count)
{
    return count >= 2 ? u"+"_s + QString::number(count - 1) : QString();
}

QString connectionTextOf(const std::optional<ReachVerdict>& verdict)
{
    if (verdict == ReachVerdict::relayDown)
        return u"Velkani’s relay is not answering right now — your connection is fine. Messages will send as soon as "
               u"it is back."_s;
    if (verdict == ReachVerdict::likelyBlocked)
        return u"Velkani can’t be reached, but your internet looks fine — this network may be blocking it. Messages "
               u"will send when a path opens."_s;
    // Also the answer while there is no verdict yet, because an empty optional equals neither
    // value above.
    return u"Reconnecting to relay — messages will send once you’re back online."_s;
}

// The caller drops the task, so errors must be caught and logged here or nobody would see them.
// The pointer is taken by value because a coroutine's frame keeps its own copy of such parameters.
QCoro::Task<> probe(QPointer<AppState> state)
{
    try {
        auto probing = state->relay().probeReachability();
        co_await std::move(probing);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"reach_probe"_s, error);
    }
}

} // namespace

BannerFacts::BannerFacts(QObject* parent) : ConversationFollower(parent)
{
}

void BannerFacts::readPins(const AppState& state, const Conversation& conversation)
{
    const std::optional<Group>& group = conversation.group();
    // Both texts are cleared when no pin is left, as the strip shows for as long as its text is
    // not empty.
    if (group && !group->pins().isEmpty()) {
        m_groupPinText = state.chats().pinnedPreview(conversation, group->pins().last());
        m_groupPinMore = moreOf(group->pins().size());
    } else {
        m_groupPinText.clear();
        m_groupPinMore.clear();
    }
    const QList<Message> pinned = state.chats().pinnedIn(conversation);
    m_personalPinText = pinned.isEmpty() ? QString() : pinned.last().preview();
    m_personalPinMore = moreOf(pinned.size());
}

void BannerFacts::rebuild()
{
    AppState* state = m_controller ? m_controller->state() : nullptr;
    const Conversation* conversation = m_controller ? m_controller->conversation() : nullptr;
    if (!state || !conversation) {
        Q_EMIT changed();
        return;
    }
    const bool group = conversation->contact().isGroup();
    const std::optional<QString>& peer = conversation->contact().accountId();
    m_aham = group ? QString() : state->chats().statusOf(peer).value_or(QString());
    m_e2eShown = state->settings().display.e2eBanner;
    // Only an explicit false for a one-to-one chat picks the classical wording; a group gets the
    // general one.
    const bool classical = !group && state->chats().postQuantumWith(peer) == false;
    m_e2eText = L10n::t(classical ? u"e2e_banner_classical"_s : u"e2e_banner"_s)
        + u" This can be hidden from Settings → Experience."_s;
    // A dead channel matters only in connected mode; otherwise the banner stays hidden, though its
    // text is still filled in.
    m_connectionShown = state->connectedMode() && !state->channelLive();
    m_connectionText = connectionTextOf(state->relay().reachVerdict());
    readPins(*state, *conversation);
    Q_EMIT changed();
}

void BannerFacts::diagnose()
{
    if (AppState* state = m_controller ? m_controller->state() : nullptr)
        probe(state);
}

void BannerFacts::unblock()
{
    AppState* state = m_controller ? m_controller->state() : nullptr;
    const QString peer = m_controller ? m_controller->peerAccountId() : QString();
    if (state && !peer.isEmpty())
        state->contacts().setBlocked(peer, false);
}

void BannerFacts::openPinned(QQuickItem* from)
{
    if (m_controller && !m_personalPinText.isEmpty())
        HomeRoutes::instance()->pushPage(from, u"PinnedSheet"_s, { { u"contactId"_s, m_controller->contactId() } });
}

} // namespace velkani
