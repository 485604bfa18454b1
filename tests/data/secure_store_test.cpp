// The secure store's key scheme, cache, clearing and memory-only mode over a
// probing backend.
#include "tests/data/store_fixture.h"
#include "tests/support/manual_clock.h"

using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani::test {
namespace {

using SecureStoreTest = StoreFixture;

// Keys of every space a read-all returns: flavours, slots and globals.
const std::map<QString, QString> kMixedKeys = {
    { QStringLiteral("flv:beta:velkani.handle"), QStringLiteral("first") },
    { QStringLiteral("flv:beta:notify_policy"), QStringLiteral("bg") },
    { QStringLiteral("flv:beta:acct:a7k2mq9:velkani.handle"), QStringLiteral("second") },
    { QStringLiteral("flv:beta:acct:a7k2mq9:notify_policy"), QStringLiteral("off") },
    { QStringLiteral("flv:beta:acct:out:velkani.handle"), QStringLiteral("signed-out") },
    { QStringLiteral("flv:beta:g:accounts"), QStringLiteral("[]") },
    { QStringLiteral("flv:dev:velkani.handle"), QStringLiteral("other flavour") },
    { QStringLiteral("velkani.handle"), QStringLiteral("no flavour") },
};

TEST_F(SecureStoreTest, names_get_the_flavour_and_slot_prefix_of_the_current_slot)
{
    struct Row {
        QString slot;
        QString name;
        QString key;
    };
    const Row rows[] = {
        { QString(), QStringLiteral("velkani.app_lock"), QStringLiteral("flv:beta:velkani.app_lock") },
        { QStringLiteral("a7k2mq9"), QStringLiteral("velkani.app_lock"),
            QStringLiteral("flv:beta:acct:a7k2mq9:velkani.app_lock") },
        { QStringLiteral("a7k2mq9"), QStringLiteral("notify_policy"),
            QStringLiteral("flv:beta:acct:a7k2mq9:notify_policy") },
        { QStringLiteral("out"), QStringLiteral("view_once_reveal_sec"),
            QStringLiteral("flv:beta:acct:out:view_once_reveal_sec") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key.toStdString());
        useSlot(row.slot);
        EXPECT_EQ(SecureStore::_k(row.name), row.key);
        SecureStore store;
        await(store._w(row.name, QStringLiteral("1")));
        EXPECT_EQ(stored(row.key), QStringLiteral("1"));
        EXPECT_EQ(backend.entries().size(), 1u);
    }
    await(SecureStore::writeGlobal(QStringLiteral("accounts"), QStringLiteral("[]")));
    EXPECT_EQ(stored(QStringLiteral("flv:beta:g:accounts")), QStringLiteral("[]"));
}

TEST_F(SecureStoreTest, priming_loads_only_the_current_slots_keys_and_then_reads_stay_in_memory)
{
    struct Row {
        QString slot;
        std::optional<QString> handle;
        QString policy;
    };
    const Row rows[] = {
        { QString(), QStringLiteral("first"), QStringLiteral("bg") },
        { QStringLiteral("a7k2mq9"), QStringLiteral("second"), QStringLiteral("off") },
        { QStringLiteral("a2b3c4d"), std::nullopt, QStringLiteral("all") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slot.toStdString());
        useSlot(row.slot);
        backend.entries() = kMixedKeys;
        SecureStore store;
        await(store.primeCache());
        EXPECT_EQ(backend.readAlls, 1);
        EXPECT_EQ(await(store.readHandle()), row.handle);
        EXPECT_EQ(await(store.readHandle()), row.handle); // a read leaves the cache as it was
        EXPECT_EQ(await(store.readNotifyPolicy()), row.policy);
        EXPECT_EQ(await(store._r(QStringLiteral("accounts"))), std::nullopt);
        EXPECT_EQ(await(store._r(QStringLiteral("acct:out:velkani.handle"))), std::nullopt);
        EXPECT_EQ(backend.reads, 0);
    }
}

TEST_F(SecureStoreTest, unprimed_reads_ask_the_platform_and_a_never_written_name_is_none)
{
    backend.entries()[QStringLiteral("flv:beta:velkani.handle")] = QStringLiteral("h");
    SecureStore store;
    EXPECT_EQ(await(store.readHandle()), QStringLiteral("h"));
    EXPECT_EQ(await(store.readMnemonic()), std::nullopt);
    EXPECT_EQ(backend.reads, 2);
}

TEST_F(SecureStoreTest, deletion_before_priming_wins_over_a_read_all_that_still_held_the_value)
{
    backend.entries()[QStringLiteral("flv:beta:velkani.handle")] = QStringLiteral("old");
    SecureStore store;
    backend.holdReadAll = true;
    auto priming = store.primeCache(); // the read-all has seen "old"
    await(store._w(QStringLiteral("velkani.handle"), QStringLiteral("new")));
    await(store._d(QStringLiteral("velkani.handle")));
    await(store.saveRingtone(QStringLiteral("bell")));
    const int readsBefore = backend.reads;
    EXPECT_EQ(await(store.readHandle()), std::nullopt);
    EXPECT_EQ(backend.reads, readsBefore);

    backend.release();
    await(std::move(priming));
    EXPECT_EQ(await(store.readHandle()), std::nullopt);
    EXPECT_EQ(await(store.readRingtone()), QStringLiteral("bell"));
    EXPECT_EQ(backend.reads, readsBefore);
}

TEST_F(SecureStoreTest, clear_deletes_only_this_slots_keys_and_later_reads_never_ask_the_platform)
{
    useSlot(QStringLiteral("a7k2mq9"));
    backend.entries() = kMixedKeys;
    SecureStore store;
    await(store.clear());
    auto expected = kMixedKeys;
    expected.erase(QStringLiteral("flv:beta:acct:a7k2mq9:velkani.handle"));
    expected.erase(QStringLiteral("flv:beta:acct:a7k2mq9:notify_policy"));
    EXPECT_EQ(backend.entries(), expected);

    backend.entries()[QStringLiteral("flv:beta:acct:a7k2mq9:velkani.handle")] = QStringLiteral("behind its back");
    const int calls = backend.platformCalls();
    EXPECT_EQ(await(store.readHandle()), std::nullopt);
    EXPECT_EQ(backend.platformCalls(), calls);
}

TEST_F(SecureStoreTest, wipe_slot_deletes_that_slots_keys_and_never_globals_or_other_slots)
{
    struct Row {
        QString slot;
        std::vector<QString> deleted;
    };
    const Row rows[] = {
        { QString(), { QStringLiteral("flv:beta:velkani.handle"), QStringLiteral("flv:beta:notify_policy") } },
        { QStringLiteral("a7k2mq9"),
            { QStringLiteral("flv:beta:acct:a7k2mq9:velkani.handle"),
                QStringLiteral("flv:beta:acct:a7k2mq9:notify_policy") } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slot.toStdString());
        backend.entries() = kMixedKeys;
        await(SecureStore::wipeSlot(row.slot));
        auto expected = kMixedKeys;
        for (const QString& key : row.deleted)
            expected.erase(key);
        EXPECT_EQ(backend.entries(), expected);
    }
}

TEST_F(SecureStoreTest, failed_platform_write_is_logged_thrown_and_changes_nothing_in_memory)
{
    backend.entries()[QStringLiteral("flv:beta:velkani.handle")] = QStringLiteral("kept");
    SecureStore store;
    await(store.primeCache());
    backend.failWrites = true;
    EXPECT_THROW(await(store.saveHandle(QStringLiteral("lost"))), SecureStoreError);
    EXPECT_EQ(await(store.readHandle()), QStringLiteral("kept"));
    EXPECT_TRUE(loggedSince().contains(QStringLiteral("[error] store_write  {\"k\":\"handle\"}")));
}

TEST_F(SecureStoreTest, clearing_groups_delete_exactly_their_keys)
{
    SecureStore store;
    for (const char* name : { "velkani.account_id", "velkani.token", "velkani.device_token", "velkani.handle",
             "velkani.pin_verifier", "velkani.pin_must_change", "velkani.relay_backup", "velkani.backup_folder" })
        backend.entries()[QStringLiteral("flv:beta:") + QString::fromLatin1(name)] = QStringLiteral("x");
    await(store.clearAccount());
    await(store.clearAccountControl());
    await(store.clearOldBackupKeys());
    EXPECT_EQ(backend.entries().size(), 1u);
    EXPECT_EQ(stored(QStringLiteral("flv:beta:velkani.handle")), QStringLiteral("x"));
}

// --- A platform that does not answer --------------------------------------

TEST_F(SecureStoreTest, priming_gives_up_after_four_seconds_and_memory_serves_reads_and_writes)
{
    ManualClock clock;
    backend.entries()[QStringLiteral("flv:beta:velkani.handle")] = QStringLiteral("on disk");
    backend.entries()[QStringLiteral("flv:beta:velkani.ringtone")] = QStringLiteral("chime");
    backend.holdAll = true;
    SecureStore store;
    auto priming = store.primeWithin(4000ms);
    clock.advance(3999ms);
    EXPECT_FALSE(store.memoryOnly());
    clock.advance(1ms);
    EXPECT_FALSE(await(std::move(priming)));
    EXPECT_TRUE(store.memoryOnly());
    EXPECT_TRUE(loggedSince().contains(QStringLiteral("[lifecycle] vault_unresponsive_degraded")));

    const int calls = backend.platformCalls();
    await(store.saveHandle(QStringLiteral("typed meanwhile")));
    await(store._d(QStringLiteral("velkani.ringtone")));
    EXPECT_EQ(await(store.readHandle()), QStringLiteral("typed meanwhile"));
    EXPECT_EQ(await(store.readRingtone()), std::nullopt);
    EXPECT_EQ(await(store.readMnemonic()), std::nullopt);
    EXPECT_EQ(backend.platformCalls(), calls);
}

TEST_F(SecureStoreTest, late_answer_receives_the_memory_writes_and_ends_memory_only_mode)
{
    ManualClock clock;
    backend.entries()[QStringLiteral("flv:beta:velkani.handle")] = QStringLiteral("on disk");
    backend.entries()[QStringLiteral("flv:beta:velkani.ringtone")] = QStringLiteral("chime");
    backend.entries()[QStringLiteral("flv:beta:velkani.mnemonic")] = QStringLiteral("kept words");
    backend.holdAll = true;
    SecureStore store;
    auto priming = store.primeWithin(4000ms);
    clock.advance(4s);
    await(std::move(priming));
    await(store.saveHandle(QStringLiteral("typed meanwhile")));
    await(store._d(QStringLiteral("velkani.ringtone")));

    backend.release();
    EXPECT_FALSE(store.memoryOnly());
    EXPECT_EQ(stored(QStringLiteral("flv:beta:velkani.handle")), QStringLiteral("typed meanwhile"));
    EXPECT_EQ(stored(QStringLiteral("flv:beta:velkani.ringtone")), std::nullopt);
    // The late picture fills in what memory did not know, and hides what it deleted.
    EXPECT_EQ(await(store.readMnemonic()), QStringLiteral("kept words"));
    EXPECT_EQ(await(store.readRingtone()), std::nullopt);
    await(store.saveRingtone(QStringLiteral("bell")));
    EXPECT_EQ(stored(QStringLiteral("flv:beta:velkani.ringtone")), QStringLiteral("bell"));
    EXPECT_TRUE(loggedSince().contains(QStringLiteral("[lifecycle] vault_recovered  {\"n\":2}")));
}

TEST_F(SecureStoreTest, clear_in_memory_only_mode_deletes_the_slots_keys_when_the_platform_answers)
{
    ManualClock clock;
    backend.entries() = kMixedKeys;
    backend.holdAll = true;
    SecureStore store;
    auto priming = store.primeWithin(4000ms);
    clock.advance(4s);
    await(std::move(priming));
    await(store.clear());
    await(store.saveRelayUrl(QStringLiteral("https://relay.test")));
    EXPECT_EQ(await(store.readHandle()), std::nullopt);

    backend.release();
    EXPECT_FALSE(store.memoryOnly());
    EXPECT_EQ(await(store.readHandle()), std::nullopt);
    auto expected = kMixedKeys;
    expected.erase(QStringLiteral("flv:beta:velkani.handle"));
    expected.erase(QStringLiteral("flv:beta:notify_policy"));
    expected[QStringLiteral("flv:beta:velkani.relay_url")] = QStringLiteral("https://relay.test");
    EXPECT_EQ(backend.entries(), expected);
}

TEST_F(SecureStoreTest, store_dropped_while_the_platform_is_silent_survives_the_late_answer)
{
    ManualClock clock;
    backend.holdAll = true;
    {
        SecureStore store;
        auto priming = store.primeWithin(4000ms);
        clock.advance(4s);
        await(std::move(priming));
        await(store.saveHandle(QStringLiteral("h")));
    }
    backend.release();
    EXPECT_EQ(stored(QStringLiteral("flv:beta:velkani.handle")), QStringLiteral("h"));
}

TEST_F(SecureStoreTest, without_a_secret_service_the_store_runs_from_memory_and_says_so)
{
    backend.unavailable = true;
    SecureStore store;
    EXPECT_TRUE(await(store.primeWithin(4000ms)));
    EXPECT_TRUE(store.memoryOnly());
    await(store.saveHandle(QStringLiteral("h")));
    EXPECT_EQ(await(store.readHandle()), QStringLiteral("h"));
    EXPECT_TRUE(loggedSince().contains(QStringLiteral("[lifecycle] vault_unavailable_memory_only")));
    EXPECT_TRUE(backend.entries().empty());
}

TEST_F(SecureStoreTest, static_reads_answer_none_and_writes_are_silent_when_the_platform_fails)
{
    backend.unavailable = true;
    EXPECT_EQ(await(SecureStore::readGlobal(QStringLiteral("accounts"))), std::nullopt);
    EXPECT_EQ(
        await(SecureStore::readInSlot(QStringLiteral("a7k2mq9"), QStringLiteral("velkani.app_pin"))), std::nullopt);
    EXPECT_NO_THROW(await(SecureStore::writeGlobal(QStringLiteral("signed_in"), QStringLiteral("1"))));
    EXPECT_NO_THROW(await(SecureStore::writeInSlot(QStringLiteral("a7k2mq9"), QStringLiteral("{}"))));
    EXPECT_NO_THROW(await(SecureStore::wipeSlot(QStringLiteral("a7k2mq9"))));
    EXPECT_THROW(await(SecureStore::_readEither(QStringLiteral("flv:beta:g:accounts"))), SecureStoreUnavailable);
}

TEST_F(SecureStoreTest, another_slots_pin_records_are_reached_by_slot)
{
    backend.entries()[QStringLiteral("flv:beta:acct:a7k2mq9:velkani.app_pin")] = QStringLiteral("{\"v\":1}");
    EXPECT_EQ(await(SecureStore::readInSlot(QStringLiteral("a7k2mq9"), QStringLiteral("velkani.app_pin"))),
        QStringLiteral("{\"v\":1}"));
    await(SecureStore::writeInSlot(QStringLiteral("a7k2mq9"), QStringLiteral("{\"n\":2}")));
    EXPECT_EQ(stored(QStringLiteral("flv:beta:acct:a7k2mq9:velkani.app_pin_fail")), QStringLiteral("{\"n\":2}"));
    await(SecureStore::writeGlobal(QStringLiteral("fresh_start_notice"), QStringLiteral("1")));
    await(SecureStore::writeGlobal(QStringLiteral("fresh_start_notice"), std::nullopt));
    EXPECT_EQ(stored(QStringLiteral("flv:beta:g:fresh_start_notice")), std::nullopt);
}

} // namespace
} // namespace velkani::test
