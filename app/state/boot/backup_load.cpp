// The reduced load of a state that runs one backup without the interface or
// the relay connection: the file store without its sweep, the settings a
// backup document carries, and the inbox with one message per chat.

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/state/app_state.h"
#include "app/state/boot/settings_blocks.h"
#include "app/state/boot/startup_load.h"
#include "app/state/chats/chats_family.h"
#include "app/state/prefs/display_prefs.h"
#include "app/state/prefs/settings_decoding.h"
#include "app/state/weak_state.h"
#include "app/util/clock.h"
#include "app/util/quietly.h"

using namespace Qt::StringLiterals;

namespace velkani {

// Loads in order of need: files, settings and identity first, then the optional reads, then the
// database. The state must exist at the call, since it is dereferenced at once. True means that
// the inbox was loaded and the state still lives.
QCoro::Task<bool> StartupLoad::forBackup(QPointer<AppState> state)
{
    StartupLoad load(*state);
    load.prepareFiles(false);
    const auto store = load.m_store;
    try {
        co_await store->primeWithin(kHeadlessPrimeLimit);
    } catch (const std::exception&) {
        // The reads below go to the store itself.
    }
    if (!load.alive())
        co_return false;
    // Unlike the reads further down, these two are required: without them there is no phrase to
    // open the database with, so a failure ends the load.
    try {
        auto first = load.firstBlock();
        co_await std::move(first);
        auto identity = load.identity();
        co_await std::move(identity);
    } catch (const std::exception&) {
        co_return false;
    }
    // The alive test must come first, because the later conditions read through the state pointer.
    // A missing phrase or identity, or an account that is not onboarded, means there is nothing to
    // back up.
    if (!load.alive() || !load.m_phrase || !state->m_values.onboarded || !state->m_identity)
        co_return false;
    const QString phrase = *load.m_phrase;

    // A failure of one optional read skips only that read.
    auto relay = quietly(load.relayUrl());
    co_await std::move(relay);
    auto indexes = quietly(load.backupIndexes());
    co_await std::move(indexes);
    // disappearingTimers uses the state before its first wait, so a state that is gone must be
    // caught here.
    if (!load.alive())
        co_return false;
    auto timers = quietly(load.disappearingTimers());
    co_await std::move(timers);

    try {
        // The order is read before the conversations because it decides the flag handed to
        // loadConversations below.
        const std::optional<QString> order = co_await store->readMessageOrder();
        // The namespace is spelled out because a plain alive would find the member function of
        // StartupLoad.
        velkani::alive(state).m_settings.display.messageOrder = DisplayPrefs::parseMessageOrder(order);
        auto opening = state->m_messages->open(VelkaniIdentity::deriveDbKey(phrase));
        co_await std::move(opening);
        const bool byReceived = velkani::alive(state).m_settings.display.messageOrder == MessageOrder::received;
        auto loading = state->m_messages->loadConversations(byReceived, 1);
        QList<Conversation> inbox = co_await std::move(loading);
        velkani::alive(state).setConversations(std::move(inbox));
    } catch (const std::exception& error) {
        // The state may itself have gone during the waits, so it is tested before it is used for
        // logging; the result is false either way.
        if (state)
            state->_log(u"backup"_s, u"headless_db_fail"_s, Json { { "e", EventLog::errorType(error) } });
        co_return false;
    }
    // This repairs the list held by the state, so it has to follow setConversations.
    auto repairing = velkani::alive(state)._repairMediaPaths();
    co_await std::move(repairing);
    co_return load.alive();
}

// The map is first loaded into a local and moved into the state only if that still exists after
// the wait.
QCoro::Task<> StartupLoad::disappearingTimers()
{
    auto loading = m_state->chats()._loadDisappearingMap();
    std::map<QString, qint64> disappearing = co_await std::move(loading);
    if (alive())
        m_state->m_backed.disappearing = std::move(disappearing);
}

// Collects everything in locals, then writes it in one go. No wait follows the alive test, so that
// single test covers all the writes below it.
QCoro::Task<> StartupLoad::backupIndexes()
{
    const auto store = m_store;
    auto head = SettingsBlocks::profileHead(store, m_state->m_paths);
    const ProfileHead h = co_await std::move(head);
    auto tail = SettingsBlocks::profileTail(store, ProfileTail {}, m_state->m_paths);
    const ProfileTail t = co_await std::move(tail);
    auto indexes = callIndexes();
    co_await std::move(indexes);
    const std::optional<QString> preAuth = co_await store->readPreAuth();
    if (!alive())
        co_return;
    auto& files = VelkaniStorage::instance();
    // The avatar keys go into the process-wide storage object, not into the state like the rest.
    for (const auto& [name, key] : SettingsDecoding::textMembers(h.avatarKeys))
        files.avatarKeys.insert(name, key);
    AppState& s = *m_state;
    s.m_settings.profile.selfAvatar = h.selfAvatar;
    s.m_settings.profile.myStatus = h.myStatus;
    StoredCollections& c = s.m_collections;
    c.circles = t.collections.circles;
    c.circleOf = t.collections.circleOf;
    c.starred = t.collections.starred;
    c.peerAvatars = t.collections.peerAvatars;
    // Without a stored value the map in the state is left as it is.
    if (preAuth)
        StoredMapsReader::preAuth(*preAuth, s.m_maps.preAuth, Clock::instance().nowMs());
}

} // namespace velkani
