/*
 * Runs the app's state against a local relay, with peers that are registered there and write real
 * envelopes. SetUp() leaves a registered account that is not yet loaded, and boot() loads it and
 * waits for the live channel. A message then goes through envelope() to deliver(), which puts it
 * into the relay's queue, and acksOf() finds the app's answer in the relay's log. TearDown() lets
 * outstanding receipts go out before the state is dropped.
 */
#include "tests/state/road_fixture.h"

#include "app/data/account_slots.h"
#include "app/data/db/cipher_library.h"
#include "app/data/db/db_connection.h"
#include "app/data/db/encrypted_db.h"
#include "app/data/message_store.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/wire_json.h"
#include "tests/state/fresh_log.h"
#include "tests/support/await.h"
#include "tests/support/built_files.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

void RoadTest::SetUp()
{
    startWithFreshLog(m_clock, m_mark);
    RelayStateTest::SetUp();
    // The library's path has to be in the environment before ensureCipherLibrary() runs.
    qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
    ASSERT_TRUE(ensureCipherLibrary());
    // Registers this account; each test boots it again from what it stored.
    connectLive();
    restart();
    put(u"velkani.onboarded"_s, u"1"_s);
}

void RoadTest::TearDown()
{
    // A test that never loaded its conversations has no receipts to drain.
    if (!m_state || !state().loadedConversations())
        return;
    // Receipts wait for their peer's timer: past the longest delay they go.
    m_clock.advance(std::chrono::milliseconds(6500));
    for (const QString& account : std::as_const(m_peers)) {
        // These peers are left out because the waits below would have nothing to wait for.
        if (!chatWith(account) || state().isRequest(account) || state().blocksMessages(account))
            continue;
        VELKANI_WAIT_TRUE(!relay().queue->pending(account, std::nullopt).empty());
        VELKANI_WAIT_TRUE(!state().sessionLayer().queue.pending(account));
    }
    settle();
}

void RoadTest::boot()
{
    // The result is held until boot() returns but not awaited; the waits below watch the state
    // itself.
    auto loading = state().loadSettings();
    Q_UNUSED(loading);
    VELKANI_WAIT_TRUE(state().values().dataReady && state().loadedConversations());
    VELKANI_WAIT_TRUE(state().channelLive());
    ASSERT_TRUE(state().messageStore().isOpen());
    ASSERT_TRUE(state().identity().has_value());
}

PeerSide RoadTest::peer(std::optional<QString> device)
{
    const RelayApi api(relay().mainUrl());
    auto registered = std::make_shared<RelayPeer>(registerPeerAt(api));
    // Remembered for TearDown(), and read before the pointer is moved away below.
    m_peers.append(registered->id);
    return PeerSide { std::move(registered), std::move(device), true, std::nullopt };
}

QString RoadTest::envelope(PeerSide& side, const Json& payload, bool restart)
{
    const RelayApi api(relay().mainUrl());
    return nextEnvelope(api, me(), *state().identity(), side, encodeWire(payload), restart);
}

// Bypasses the sender's side of the relay and enqueues directly. Fields in `more` replace "from"
// or "ciphertext" if they share the name. The returned id is the one acksOf() looks for.
QString RoadTest::deliver(const QString& from, const QString& ciphertext, Json more)
{
    Json item { { "from", from }, { "ciphertext", ciphertext } };
    for (auto it = more.begin(); it != more.end(); ++it)
        item[it.key()] = it.value();
    return relay().queue->enqueue(me(), std::nullopt, std::move(item)).id;
}

QString RoadTest::sendText(PeerSide& side, const QString& text, const QString& wire, Json more)
{
    Json payload { { "text", text }, { "mid", wire } };
    for (auto it = more.begin(); it != more.end(); ++it)
        payload[it.key()] = it.value();
    return deliver(side.peer->id, envelope(side, payload));
}

// Starts at the mark, so frames logged before it are not counted.
size_t RoadTest::acksOf(const QString& relayId) const
{
    size_t n = 0;
    const auto& log = LocalRelay::get().server->log();
    for (size_t i = m_relayMark; i < log.size(); ++i) {
        const Json& line = log[i];
        if (line["kind"] != "ws_frame" || line["dir"] != "in" || line.value("type", "") != "text")
            continue;
        // Parsing without exceptions: text that is not JSON gives a discarded value, which fails
        // the is_array() test.
        const Json frame = Json::parse(line.value("text", std::string()), nullptr, false);
        if (frame.is_array() && frame.size() == 5 && frame[3] == "message:ack" && frame[4].is_object()
            && frame[4].value("id", std::string()) == relayId.toStdString())
            ++n;
    }
    return n;
}

// The pointer leads into the live list, so fetch it again after anything that may change the
// conversations.
Conversation* RoadTest::chatWith(const QString& account)
{
    QList<Conversation>* conversations = state().loadedConversations();
    if (!conversations)
        return nullptr;
    for (Conversation& conversation : *conversations) {
        if (conversation.contact().accountId() == account)
            return &conversation;
    }
    return nullptr;
}

// Takes the contact's local id, not the account id that chatWith() takes.
QList<Message> RoadTest::storedIn(const QString& contactId)
{
    return await(state().messageStore().loadAllMessages(contactId));
}

void RoadTest::failRowInserts(bool on)
{
    // A second connection to the account's database, as a full disk or a
    // damaged page would refuse the write.
    DbConnection db(getDatabasesPath() + u'/' + MessageStore::databaseFileName(AccountSlots::current()));
    // The key comes before any other statement, since an encrypted database cannot be read without
    // it.
    keyConnection([&db](const std::string& sql) { return db.runOnce(sql); }, VelkaniIdentity::deriveDbKey(m_phrase));
    // Waits up to five seconds for a lock held by the app's own connection instead of failing at
    // once.
    db.runOnce("PRAGMA busy_timeout = 5000");
    // The trigger is part of the database's schema, so it also stops the app's inserts and
    // outlives this connection until it is dropped. Calls must alternate: creating it twice or
    // dropping a missing one is an SQL error.
    db.runOnce(on ? "CREATE TRIGGER refuse_rows BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'full'); END"
                  : "DROP TRIGGER refuse_rows");
}

} // namespace velkani::test
