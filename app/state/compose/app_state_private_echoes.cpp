// The private-Echo family built over the state: the chats and their groups,
// the groups family's Echo links, leaving and deleting, the group send road,
// reactions, the sealed fan-out for join requests and the settings store
// (private_echo_hooks.h).

#include "app/data/message_store.h"
#include "app/diag/event_log.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/groups/groups_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/peers/peers_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/social/private_echo_family.h"
#include "app/state/social/public_echo_family.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Gives the private-Echo code its chats, groups, identity and send roads, and runs its two
// asynchronous jobs. privateEchoes() builds the family once and fills it with hooks. Sealing a
// payload for one account goes through sealedToAccount, which reports whether it was handed over;
// saving a group goes through storeGroupQuietly, which reports to the log alone. Both coroutines
// hold the state through a QPointer, since they can be suspended while it goes away, whereas the
// hooks hold a plain pointer and must not be called after the state is gone.
QCoro::Task<bool> sealedToAccount(QPointer<AppState> state, QString peer, QByteArray payload)
{
    // A QPointer turns null when its object is destroyed. A vanished state counts as a payload
    // that was not handed over.
    if (!state)
        co_return false;
    auto sealing = state->sessionLayer().fanout.sealFanOut(std::move(peer), std::move(payload), u"none"_s);
    // The state is not touched after this wait, so it needs no second null test.
    const FanOutResult result = co_await std::move(sealing);
    co_return result.handedOver;
}

// The store reports its own failures in detail; this names the write.
QCoro::Task<> storeGroupQuietly(QPointer<AppState> state, Group group)
{
    // A group is skipped without a log entry when the state is gone or the store is closed, for
    // example after a lock. The null test has to stand first, because the second test goes through
    // the pointer.
    if (!state || !state->messageStore().isOpen())
        co_return;
    // The hook that starts this coroutine drops its task, so an exception leaving it would reach
    // nobody. The call that creates the write is inside the block too, so an error thrown before
    // the first wait is also caught.
    try {
        auto storing = state->messageStore().upsertGroup(std::move(group));
        co_await std::move(storing);
    } catch (const std::exception& error) {
        // The error ends here: the caller cannot tell a failed write from a finished one and must
        // not rely on the group having been stored.
        EventLog::instance().logError(u"group_store"_s, error);
    }
}

} // namespace

// Returns the one private-Echo family, building it on the first call. Other families are looked up
// inside the hooks, so publicEchoes(), groups() and the rest are not needed while this runs.
PrivateEchoFamily& AppState::privateEchoes() const
{
    if (m_privateEchoes)
        return *m_privateEchoes;
    auto* state = const_cast<AppState*>(this);
    // Two hooks turn an optional into a pointer: identity is null without an identity, as after
    // dropSession, and conversations is null until the list is loaded. An own handle that is not
    // set becomes an empty string. Consent counts only if its stored version equals
    // kConsentVersion, so agreeing to another version is the same as not agreeing.
    m_privateEchoes = std::make_unique<PrivateEchoFamily>(PrivateEchoHooks {
        .settings = m_store,
        .ownAccountId = [state] { return state->m_values.accountId; },
        .ownHandle = [state] { return state->m_settings.account.handle.value_or(QString()); },
        .identity = [state]() -> const VelkaniIdentity* { return state->m_identity ? &*state->m_identity : nullptr; },
        .consented = [state] { return state->publicEchoes().consent() == PublicEchoFamily::kConsentVersion; },
        .conversations
        = [state]() -> QList<Conversation>* { return state->m_conversations ? &*state->m_conversations : nullptr; },
        .links = [state]() -> GroupEchoLinks& { return state->groups().echoLinks(); },
        .channelUp = [state] { return state->relay().channel() != nullptr; },
        .sealToAccount =
            [state](QString peer, QByteArray payload) {
                // The plain pointer is wrapped here, while the state is still alive; from then on
                // the coroutine notices if it is destroyed.
                return sealedToAccount(QPointer<AppState>(state), std::move(peer), std::move(payload));
            },
        .storeGroup =
            [state](Group group) {
                // A QCoro task starts at once and runs on after its Task object is gone, so the
                // write goes ahead although the hook returns without waiting.
                auto storing = storeGroupQuietly(QPointer<AppState>(state), std::move(group));
                Q_UNUSED(storing);
            },
        .insertSystemNotice =
            [state](Conversation& chat, const QString& text) {
                // The placing result is dropped as well. The chat is passed by reference, so it
                // must be an entry that stays in place, not a temporary copy.
                auto placing = state->m_placement.insertSystemNotice(chat, text);
                Q_UNUSED(placing);
            },
        .senderLabel
        = [state](const std::optional<QString>& accountId) { return state->peers().groupSenderLabel(accountId); },
        .broadcastMeta = [state](Group group,
                             QString op) { return state->send()._broadcastGroupMeta(std::move(group), std::move(op)); },
        .groupLeave
        = [state](Conversation conversation) { return state->groups().groupLeave(std::move(conversation)); },
        .deleteConversation
        = [state](Conversation conversation) { return state->chats().deleteConversation(std::move(conversation)); },
        .sendGroupText = [state](const Conversation& to, QString text,
                             std::optional<QString> parent) { state->send()._sendGroupText(to, text, {}, parent); },
        .react = [state](const Conversation& chat, const Message& message,
                     QString emoji) { state->messages().react(chat, message, emoji); },
        .setGroupError = [state](QString sentence) { state->groups().setGroupOpError(std::move(sentence)); },
        .notify = [state] { state->notifyListeners(); },
    });
    return *m_privateEchoes;
}

} // namespace velkani
