/*
 * Opens the message database with the key derived from the stored phrase and fills the state from
 * it. `start` hands callers the same completion while an opening runs; `run` carries it out and
 * finishes the completion whether or not the steps succeeded, so a waiter learns that the opening
 * ended, not that it worked. `openAndLoad` orders the steps, since some read what earlier ones
 * stored. After a wait the state may be gone, so it is reached again through `alive`, whose
 * exception ends the remaining steps. `boot` waits a bounded time and then publishes whatever is
 * there.
 */
#include "app/state/boot/store_opening.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/state/app_state.h"
#include "app/state/boot/second_store.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/prefs/display_prefs.h"
#include "app/state/prefs/prefs_family.h"
#include "app/state/send/send_family.h"
#include "app/state/weak_state.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

qint64 loadedMessages(const QList<Conversation>& conversations)
{
    qint64 n = 0;
    for (const Conversation& conversation : conversations)
        n += conversation.messages().size();
    return n;
}

} // namespace

// `state` must not be null: it is dereferenced at once, and `boot` checks it before calling.
Completion StoreOpener::start(QPointer<AppState> state)
{
    AppState& s = *state;
    if (s.m_opening)
        return *s.m_opening;
    Completion done;
    // Set before `run` is called, because a QCoro task runs at once up to its first suspension:
    // `run` can clear `m_opening` before it returns, and setting it afterwards would leave a
    // finished opening in place for later callers.
    s.m_opening = done;
    // QCoro keeps a started coroutine alive when its handle is dropped.
    auto running = run(state, done);
    Q_UNUSED(running);
    return done;
}

QCoro::Task<> StoreOpener::run(QPointer<AppState> state, Completion done)
{
    try {
        // A database that is already open skips to the end, where the completion still finishes.
        if (!alive(state).m_messages->isOpen()) {
            const auto store = state->m_store;
            const std::optional<QString> phrase = co_await store->readMnemonic();
            if (phrase) {
                try {
                    auto opening = openAndLoad(state, *phrase);
                    co_await std::move(opening);
                } catch (const std::exception&) {
                    // A failed step ends the loading quietly; the second
                    // store is made all the same.
                }
                auto second = SecondStore::ensure(state);
                co_await std::move(second);
            }
        }
    } catch (const std::exception&) {
        // Only a phrase that cannot be read, or a state that is gone.
    }
    // Cleared before the completion finishes, so that a waiter resumed by it that calls `start`
    // gets a new opening rather than this ended one.
    if (state)
        state->m_opening.reset();
    done.finish();
    // Events that waited for this opening are filed now, unless the app is
    // locked (the unlock files them) or the data is not shown yet (the boot
    // files them when it publishes).
    if (state && state->m_values.dataReady && !state->m_values.locked) {
        auto draining = state->_drainPreHydrationInbox();
        Q_UNUSED(draining);
    }
}

QCoro::Task<> StoreOpener::openAndLoad(QPointer<AppState> state, QString phrase)
{
    MessageStore& messages = *alive(state).m_messages;
    const auto store = state->m_store;
    auto opening = messages.open(VelkaniIdentity::deriveDbKey(phrase));
    co_await std::move(opening);
    auto saved = alive(state).m_messages->migrateLegacySavedToFocus();
    co_await std::move(saved);
    // The order must be settled before `loadInbox`, which passes it to the database load.
    try {
        const std::optional<QString> order = co_await store->readMessageOrder();
        alive(state).m_settings.display.messageOrder = DisplayPrefs::parseMessageOrder(order);
    } catch (const std::exception&) {
        // The order read at start stays.
    }
    auto checking = alive(state).m_messages->isEmpty();
    if (co_await std::move(checking)) {
        // An empty database takes the chats held in memory, or an empty list when there are none
        // yet.
        QList<Conversation> held = alive(state).m_conversations.value_or(QList<Conversation> {});
        auto seeding = state->m_messages->seedAll(held);
        co_await std::move(seeding);
        AppState& s = alive(state);
        // A list set while the seeding ran is kept; the copy goes in only where there is still
        // none.
        if (!s.m_conversations)
            s.m_conversations = std::move(held);
    } else {
        auto loading = loadInbox(state);
        co_await std::move(loading);
    }

    AppState& s = alive(state);
    s.refreshAllPresence();
    auto labels = s.messages()._loadLabelVocab();
    co_await std::move(labels);
    auto health = alive(state).prefs()._walHealthAtBoot();
    Q_UNUSED(health);

    auto calls = loadCallsAndStories(state);
    co_await std::move(calls);
    auto timers = alive(state).chats()._loadDisappearingMap();
    std::map<QString, qint64> disappearing = co_await std::move(timers);
    alive(state).m_backed.disappearing = std::move(disappearing);

    // The callback holds the weak pointer and tests it at each run, so it does nothing once the
    // state is gone.
    alive(state).m_sweep.start([state] {
        if (!state)
            return;
        auto expired = state->chats()._sweepExpiredMessages();
        Q_UNUSED(expired);
        auto due = state->send()._sweepScheduledSends();
        Q_UNUSED(due);
    });
    // Stored sends are appended to those already in the list, and this comes before the awaited
    // sweep below, so that sweep runs with them in place.
    const std::optional<QString> scheduled = co_await store->readScheduledSends();
    for (Json& entry : decodeScheduledSends(scheduled))
        alive(state).m_backed.scheduledSends.push_back(std::move(entry));

    auto expired = alive(state).chats()._sweepExpiredMessages();
    co_await std::move(expired);
    auto due = alive(state).send()._sweepScheduledSends();
    co_await std::move(due);
    auto official = alive(state).contacts()._seedOfficialChat();
    co_await std::move(official);
    alive(state).notifyListeners();
}

QCoro::Task<> StoreOpener::loadInbox(QPointer<AppState> state)
{
    const bool byReceived = alive(state).m_settings.display.messageOrder == MessageOrder::received;
    // Inbound messages wait for data ready: before it the wire ids, the one
    // read through every chat's whole history, can come after the chat list
    // is shown; after it (an opening after unlock) they come with the inbox.
    const bool wiresLater = !state->m_values.dataReady;
    auto loading = state->m_messages->loadConversations(byReceived, MessageStore::kInboxWindow, !wiresLater);
    QList<Conversation> inbox = co_await std::move(loading);
    AppState& s = alive(state);
    const auto convos = static_cast<qint64>(inbox.size());
    const qint64 msgs = loadedMessages(inbox);
    s.setConversations(std::move(inbox));
    s._log(u"lifecycle"_s, u"store_rows"_s, Json { { "convos", convos }, { "msgs", msgs } });

    // Collected first, since deleting a chat can change the list being walked, and each deletion
    // is a wait during which other code may change it too.
    QList<Conversation> demos;
    for (const Conversation& conversation : s.conversations()) {
        if (conversation.contact().demo())
            demos.append(conversation);
    }
    for (const Conversation& demo : demos) {
        auto deleting = alive(state).chats().deleteConversation(demo);
        co_await std::move(deleting);
    }

    auto merging = alive(state).contacts()._mergeDuplicateAccounts();
    co_await std::move(merging);
    // The chat list can be drawn now; the rest of the opening (repairs, call
    // log, stories, sweeps, the second store) goes on behind it.
    alive(state).notifyListeners();
    if (wiresLater) {
        auto wiring = loadPastWires(state);
        co_await std::move(wiring);
    }
    alive(state)._reseedCounters();
    auto repairing = alive(state)._repairMediaPaths();
    co_await std::move(repairing);
    auto migrating = alive(state)._migrateLegacyMedia();
    co_await std::move(migrating);
    auto hydrating = alive(state).messages()._hydrateAllFocus();
    Q_UNUSED(hydrating);
}

QCoro::Task<> StoreOpener::loadPastWires(QPointer<AppState> state)
{
    // Ids are gathered before the wait, so no reference into the chat list is held across it.
    // Chats with complete history are left out.
    QStringList partial;
    for (const Conversation& conversation : alive(state).conversations()) {
        if (!conversation.historyComplete())
            partial.append(conversation.contact().id());
    }
    auto reading = state->m_messages->loadPastWires(partial);
    std::vector<MessageStore::PastWires> wires = co_await std::move(reading);
    for (const MessageStore::PastWires& chat : wires) {
        // Looked up again by id, since a chat may have gone during the wait; one no longer loaded
        // is skipped. Uniting keeps the ids already in the sets.
        if (Conversation* conversation = alive(state).loadedConversation(chat.contactId)) {
            conversation->pastWires().unite(chat.theirs);
            conversation->pastMineWires().unite(chat.mine);
        }
    }
}

QCoro::Task<> StoreOpener::loadCallsAndStories(QPointer<AppState> state)
{
    const auto store = alive(state).m_store;
    auto reading = state->m_messages->loadCallLog();
    const std::vector<Json> rows = co_await std::move(reading);
    std::vector<CallLogEntry> log;
    log.reserve(rows.size());
    for (const Json& row : rows)
        log.push_back(CallLogEntry::fromRow(row));
    const bool hidden = co_await store->readDesktopListHidden();
    const std::optional<qint64> seen = co_await store->readCallsSeenAt();
    AppState& s = alive(state);
    s.m_backed.desktopListHidden = hidden;
    // Without a stored time the newest entry's time is used, so no loaded call is later than it:
    // entries at 1000, 3000 and 2000 give 3000, and an empty log gives 0.
    if (seen) {
        s.m_backed.callsSeenAt = *seen;
    } else {
        qint64 newest = 0;
        for (const CallLogEntry& entry : log)
            newest = std::max(newest, entry.ts);
        s.m_backed.callsSeenAt = newest;
        // A failed save costs only the stored copy: it is logged and the value in memory stays.
        try {
            co_await store->saveCallsSeenAt(newest);
        } catch (const std::exception& error) {
            alive(state)._log(u"call"_s, u"calls_seen_save_fail"_s, Json { { "e", EventLog::errorType(error) } });
        }
    }
    alive(state).m_backed.callLog = std::move(log);

    // Expired stories are purged before the load, so the rows read next do not include them.
    auto purging = alive(state).m_messages->purgeExpiredStories(Clock::instance().nowMs());
    co_await std::move(purging);
    auto loading = alive(state).m_messages->loadStories();
    const std::vector<Json> storyRows = co_await std::move(loading);
    std::vector<StoryItem> stories;
    stories.reserve(storyRows.size());
    for (const Json& row : storyRows)
        stories.push_back(StoryItem::fromRow(row));
    alive(state).m_backed.stories = std::move(stories);
}

QCoro::Task<> StoreOpener::boot(QPointer<AppState> state)
{
    if (!state)
        co_return;
    // The call-event wiring and the address-book follow-up that a finished
    // opening starts have no side on this desktop.
    const Completion opening = start(state);
    // Running out of time ends only the wait; the opening goes on, and `_drainWhenStoreSettles` is
    // given its completion.
    auto waiting = opening.wait(kBootWait);
    const bool inTime = co_await std::move(waiting);
    if (!state)
        co_return;
    if (inTime)
        logOpened(*state);
    else
        EventLog::instance().logError(u"boot_store_timeout", kTimeoutText);
    // After a timeout this is the call that publishes; in time, `logOpened` has already done so.
    state->_publishDataReady();
    auto draining = state->_drainWhenStoreSettles(opening);
    Q_UNUSED(draining);
}

// Reports what the opening left in the store. Without a path the "store_path" event is left out,
// and "err" is added only when there is an opening error.
void StoreOpener::logOpened(AppState& s)
{
    const MessageStore& messages = *s.m_messages;
    s._log(u"lifecycle"_s, u"boot_store_ok"_s);
    if (const auto version = messages.futureVersion()) {
        s.m_backed.futureDbVersion = *version;
        s._log(u"lifecycle"_s, u"db_from_future"_s, Json { { "v", *version } });
    }
    s._publishDataReady();
    const auto& path = messages.path();
    if (!path)
        return;
    Json data { { "p", pathTail(*path) }, { "existed", messages.existed() }, { "migrated", messages.migrated() },
        { "reset", messages.reset() } };
    if (const auto& error = messages.openError())
        data["err"] = *error;
    s._log(u"lifecycle"_s, u"store_path"_s, data);
}

// Empty parts are dropped before counting: "/home/a/data/app.db" gives "a/data/app.db", while
// "/data/x/app.db" has three parts and comes back whole, with its leading slash.
QString StoreOpener::pathTail(const QString& path)
{
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() <= 3)
        return path;
    return parts.sliced(parts.size() - 3).join(u'/');
}

std::vector<Json> StoreOpener::decodeScheduledSends(const std::optional<QString>& text)
{
    std::vector<Json> sends;
    if (!text)
        return sends;
    const Json list = parseJson(*text);
    if (!list.is_array())
        return sends;
    // The first entry that is not an object ends the list but keeps those before it: an object,
    // the number 5 and another object yield only the first object.
    for (const Json& entry : list) {
        if (!entry.is_object())
            break;
        sends.push_back(entry);
    }
    return sends;
}

} // namespace velkani
