// Opening the account's database at boot and later: without a phrase, on a
// new account (seeding, sweep, store B for the slot, duress data), over a
// database of another key or of a newer build, held past the boot's wait,
// and by two callers at once.

#include "app/diag/event_log.h"
#include "app/state/boot/store_opening.h"
#include "tests/state/store_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Ids and times both start at 1000, so up to 9000 messages keep ids of one width, whose text order
// is also their time order. Even indexes are the account's own: three messages give m1000, m1001
// and m1002 at 1000, 1001 and 1002, the first and last of them own.
Conversation chatWith(const QString& id, int messages)
{
    QList<Message> list;
    for (int i = 0; i < messages; ++i)
        list.append(Message(u"m"_s + QString::number(1000 + i), i % 2 == 0, u"hello"_s, 1'000 + i));
    return Conversation(Contact(id, u"Ana"_s, u"ana"_s, false, u"acct-"_s + id), list);
}

// The chats of people ("c…"), leaving out the official account's own.
QStringList peopleIn(const QList<Conversation>& conversations)
{
    QStringList ids;
    for (const Conversation& conversation : conversations) {
        if (conversation.contact().id().startsWith(u'c'))
            ids.append(conversation.contact().id());
    }
    return ids;
}

class StoreOpeningTest : public test::StoreTest { };

TEST_F(StoreOpeningTest, without_a_phrase_nothing_opens_and_the_boot_still_publishes_data_ready)
{
    AppState& s = state();
    test::await(s.initStore());
    EXPECT_FALSE(s.messageStore().isOpen());
    EXPECT_THROW(s.conversations(), ConversationsNotLoaded);

    test::await(s._bootInitStore());
    // The entry comes although no store is open, so by itself it does not prove that a database
    // was opened.
    EXPECT_EQ(count(u"lifecycle"_s, u"boot_store_ok"), 1u);
    EXPECT_TRUE(logged(u"lifecycle"_s, u"store_path").empty());
    EXPECT_TRUE(s.values().dataReady);
    EXPECT_FALSE(QFile::exists(MessageStore::storeBPath()));
    EXPECT_FALSE(stored(u"velkani.store_b_key"_s));
}

TEST_F(StoreOpeningTest, a_new_account_seeds_its_chats_and_makes_store_b_and_duress_data_for_its_slot)
{
    // The slot comes first because dbPath() and the name of store B are built from the current
    // one. The fixture's tear-down goes back to the empty slot, so the next test does not run in
    // this one.
    test::await(AccountSlots::setActive(u"abc234"_s, true));
    test::await(AccountSlots::load());
    putPhrase();
    put(u"velkani.duress_visible"_s, u"c1"_s);
    AppState& s = state();
    s.setConversations({ chatWith(u"c1"_s, 3) });
    test::await(s.initStore());

    ASSERT_TRUE(s.messageStore().isOpen());
    EXPECT_EQ(s.messageStore().path(), dbPath());
    const QList<Conversation> written = test::await(s.messageStore().loadConversations(false));
    ASSERT_EQ(peopleIn(written), QStringList { u"c1"_s });
    const auto c1
        = std::find_if(written.begin(), written.end(), [](const Conversation& c) { return c.contact().id() == u"c1"; });
    EXPECT_EQ(c1->messages().size(), 3);
    EXPECT_TRUE(logged(u"lifecycle"_s, u"store_rows").empty()); // nothing loaded, nothing repaired

    const QString storeB = getDatabasesPath() + u"/velkani_messages_b-abc234.db"_s;
    EXPECT_EQ(MessageStore::storeBPath(), storeB);
    const auto key = stored(u"velkani.store_b_key"_s);
    ASSERT_TRUE(key);
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{64}$"_s).match(*key).hasMatch()) << key->toStdString();
    {
        // A separate store opens the file with the key read from the settings, which shows that
        // the saved key is the file's own and not just well formed.
        MessageStore b;
        test::await(b.openAt(storeB, *key));
        EXPECT_TRUE(b.isOpen());
        test::await(b.close());
    }
    EXPECT_EQ(count(u"lifecycle"_s, u"store_b_created"), 1u);
    EXPECT_EQ(stored(u"velkani.duress_salt"_s).value_or(QString()).size(), 32);
    EXPECT_EQ(stored(u"velkani.duress_check"_s).value_or(QString()).size(), 64);
    // The optional itself is compared, so a missing setting fails here: nullopt equals no string.
    // The two checks above turn a missing setting into a size of 0 instead.
    EXPECT_EQ(stored(u"velkani.duress_contact"_s), QString());
    EXPECT_EQ(s.storeBacked().duressVisible, QStringList { u"c1"_s });
    EXPECT_TRUE(s.messageStore().isMirrorOpen());
    EXPECT_EQ(stored(u"velkani.calls_seen_at"_s), u"0"_s);

    EXPECT_TRUE(s.sweepTimer().running());
    // The sweep's period is 20 s, checked from both sides: no tick at 19,999 ms, one at 20,000
    // and, 40 s on, the third at 60,000.
    m_clock.advance(19'999ms);
    EXPECT_EQ(s.sweepTimer().ticks(), 0);
    m_clock.advance(1ms);
    EXPECT_EQ(s.sweepTimer().ticks(), 1);
    m_clock.advance(40s);
    EXPECT_EQ(s.sweepTimer().ticks(), 3);

    // Open already: a later call changes nothing.
    test::await(s.initStore());
    EXPECT_EQ(count(u"lifecycle"_s, u"store_b_created"), 1u);
    EXPECT_EQ(count(u"db"_s, u"health"), 1u);
}

// Each row: what lies at the database's path before the boot, and what the
// boot must log and leave.
struct BootRow {
    const char* name;
    // Writes the file before the state starts.
    std::function<void()> prepare;
    bool open;
    std::vector<std::string> future;
    // True when the old file must be put aside and a new database opened in its place; the loop
    // then expects an aside file and an err in the store_path entry.
    bool reset;
};

TEST_F(StoreOpeningTest, boot_logs_where_the_database_lies_and_what_became_of_an_unreadable_one)
{
    const std::vector<BootRow> rows {
        { "no file yet", [] {}, true, {}, false },
        { "a database of another key",
            [] {
                // A real database under a key of 64 sevens, which the derived dbKey() does not
                // match. It is closed again so that the boot meets a finished file at the path.
                MessageStore other;
                test::await(other.openAt(dbPath(), u"x'"_s + QString(64, u'7') + u"'"_s));
                test::await(other.close());
            },
            true, {}, true },
        { "a database of schema 32",
            [] {
                // The key is the right one here and only the version, 32, stands in the way. Both
                // callbacks are empty and create no tables, so the row tests the version alone.
                SchemaSteps steps { 32, [](DbConnection&, int) {}, [](DbConnection&, int, int) {} };
                auto job = [steps] { openDatabase(dbPath(), steps, dbKey()); };
                test::await(databaseThread().run(std::move(job)));
            },
            false, { R"({"v":32})" }, false },
    };
    for (const BootRow& row : rows) {
        SCOPED_TRACE(row.name);
        putPhrase();
        row.prepare();
        // Read after prepare and before the boot, which creates the file itself: false in the
        // first row, true in the other two.
        const bool existed = QFile::exists(dbPath());
        // The log runs on through all rows, so each row reads only the entries after its own mark.
        const size_t mark = test::logMark();
        AppState& s = restart();
        test::await(s._bootInitStore());

        EXPECT_EQ(s.messageStore().isOpen(), row.open);
        EXPECT_EQ(test::loggedData(u"lifecycle"_s, u"db_from_future", mark), row.future);
        EXPECT_EQ(s.storeBacked().futureDbVersion.has_value(), !row.future.empty());
        EXPECT_TRUE(s.sweepTimer().running());
        EXPECT_TRUE(s.values().dataReady);
        // Without a load conversations() throws, as in the test without a phrase; here it gives a
        // list in every row, also in the last one, where the store stays closed.
        EXPECT_TRUE(peopleIn(s.conversations()).isEmpty());
        const auto paths = test::loggedData(u"lifecycle"_s, u"store_path", mark);
        ASSERT_EQ(paths.size(), 1u);
        const Json path = Json::parse(paths[0]);
        const QStringList parts = dbPath().split(u'/', Qt::SkipEmptyParts);
        // The log scrubs the test folder's long random name as it would any token.
        EXPECT_EQ(path["p"], EventLog::scrub(parts.sliced(parts.size() - 3).join(u'/')).toStdString());
        EXPECT_EQ(path["existed"], existed);
        EXPECT_EQ(path["migrated"], false);
        EXPECT_EQ(path["reset"], row.reset);
        EXPECT_EQ(path.contains("err"), row.reset || !row.future.empty());
        const QStringList aside = QDir(getDatabasesPath()).entryList({ u"*.aside.*"_s });
        EXPECT_EQ(!aside.isEmpty(), row.reset) << aside.join(u' ').toStdString();
        for (const QString& name : aside)
            EXPECT_TRUE(name.startsWith(MessageStore::databaseFileName(QString()))) << name.toStdString();

        // The store is closed before its files go. The whole folder is emptied, because an aside
        // file left by the second row would fail the third row's check that there is none.
        test::await(s.messageStore().close());
        for (const QString& name : QDir(getDatabasesPath()).entryList(QDir::Files))
            QFile::remove(getDatabasesPath() + u'/' + name);
    }
}

TEST_F(StoreOpeningTest, an_opening_held_past_12_s_shows_an_empty_inbox_then_the_chats)
{
    putPhrase();
    test::await(state().initStore());
    test::await(state().messageStore().seedAll({ chatWith(u"c1"_s, 2) }));
    AppState& s = restart();

    // The database thread is busy with something else until released.
    QSemaphore busy;
    // Released by the job itself, so once it is acquired below, the database thread is surely
    // inside the job and held by busy before the boot begins.
    QSemaphore started;
    databaseThread().post([&] {
        started.release();
        busy.acquire();
    });
    started.acquire();
    // Kept as a task and not awaited: the boot's wait follows the manual clock, which moves only
    // by the lines below.
    auto booting = s._bootInitStore();
    test::drainEvents();
    m_clock.advance(11'999ms);
    test::drainEvents();
    EXPECT_FALSE(s.values().dataReady);
    m_clock.advance(1ms);
    VELKANI_WAIT_TRUE(s.values().dataReady);
    EXPECT_EQ(logged(u"error"_s, u"boot_store_timeout"), (std::vector<std::string> { R"({"err":"timeout"})" }));
    EXPECT_EQ(logged(u"lifecycle"_s, u"data_ready"), (std::vector<std::string> { R"({"convos":0})" }));
    EXPECT_EQ(count(u"lifecycle"_s, u"boot_store_ok"), 0u);

    int notified = 0;
    // Counts only while this body runs: the state notifies on in the tear-down.
    QObject counting;
    QObject::connect(&s, &ChangeNotifier::changed, &counting, [&] { ++notified; });
    busy.release();
    // All three are awaited because the chats may show before the opening is through; the sweep
    // starts late in it, so a running sweep means that the earlier steps are done.
    VELKANI_WAIT_TRUE(s.messageStore().isOpen() && notified > 0 && s.sweepTimer().running());
    EXPECT_EQ(peopleIn(s.conversations()), QStringList { u"c1"_s });
    EXPECT_EQ(count(u"lifecycle"_s, u"boot_store_ok"), 0u);
}

TEST_F(StoreOpeningTest, the_chats_show_before_the_rest_of_the_opening_and_the_wire_checks_are_whole_by_data_ready)
{
    putPhrase();
    test::await(state().initStore());
    // Two messages more than the inbox window, so after the restart w0 and w1 are the ones not
    // loaded. By chatWith's order w0 is own and w1 the peer's, one for each of the two sets
    // checked below.
    Conversation longer = chatWith(u"c1"_s, MessageStore::kInboxWindow + 2);
    for (qsizetype i = 0; i < longer.messages().size(); ++i)
        longer.messages()[i].setWireId(u"w%1"_s.arg(i));
    test::await(state().messageStore().seedAll({ longer }));
    AppState& s = restart();

    // Whether a notification came with the chats loaded before the rest of
    // the opening (the sweep starts after the call log and stories).
    bool shownEarly = false;
    QObject watching;
    // The flag keeps its value once true: the sweep runs by the end, and a later notification
    // would otherwise set it back to false.
    QObject::connect(&s, &ChangeNotifier::changed, &watching,
        [&] { shownEarly = shownEarly || (s.loadedConversation(u"c1"_s) && !s.sweepTimer().running()); });
    test::await(s._bootInitStore());
    ASSERT_TRUE(s.values().dataReady);
    EXPECT_TRUE(shownEarly);
    const Conversation* c1 = s.loadedConversation(u"c1"_s);
    ASSERT_TRUE(c1);
    EXPECT_FALSE(c1->historyComplete());
    EXPECT_EQ(c1->messages().size(), MessageStore::kInboxWindow);
    // The two oldest, not loaded: one own, one the peer's.
    EXPECT_TRUE(c1->pastMineWires().contains(u"w0"_s));
    EXPECT_TRUE(c1->pastWires().contains(u"w1"_s));
    // w1 counts as known although its message is not in memory: the answer comes from the ids of
    // past messages.
    EXPECT_TRUE(AppState::_alreadyHaveWire(*c1, u"w1"_s));
    // Exact: the own id, an id only sharing a prefix and one never stored
    // are no duplicates of the peer's messages.
    for (const QString& other : { u"w0"_s, u"w"_s, u"w1 "_s, u"w100"_s })
        EXPECT_FALSE(AppState::_alreadyHaveWire(*c1, other)) << other.toStdString();
}

TEST_F(StoreOpeningTest, two_overlapping_openings_open_and_load_once)
{
    putPhrase();
    test::await(state().initStore());
    test::await(state().messageStore().seedAll({ chatWith(u"c1"_s, 2) }));
    AppState& s = restart();
    const size_t mark = test::logMark();

    auto first = s.initStore();
    auto second = s.initStore();
    // The second call is awaited first: it must not return while the opening begun by the first is
    // still under way, so the store has to be open and c1 loaded when it ends.
    test::await(std::move(second));
    EXPECT_TRUE(s.messageStore().isOpen());
    EXPECT_EQ(peopleIn(s.conversations()), QStringList { u"c1"_s });
    test::await(std::move(first));
    EXPECT_EQ(test::loggedData(u"lifecycle"_s, u"store_rows", mark).size(), 1u);
    // The health entry of each opening comes after it; only one may come.
    VELKANI_WAIT_TRUE(!test::loggedData(u"db"_s, u"health", mark).empty());
    // One entry found does not rule out another on its way, so the thread's work and then the
    // pending events are run through before the count.
    databaseThread().drain();
    test::drainEvents();
    EXPECT_EQ(test::loggedData(u"db"_s, u"health", mark).size(), 1u);
}

TEST(StoreOpener, the_path_tail_keeps_the_last_three_parts)
{
    EXPECT_EQ(StoreOpener::pathTail(u"/home/ana/.local/share/velkani/velkani_messages.db"_s),
        u"share/velkani/velkani_messages.db"_s);
    // Empty parts are dropped before the last three are joined: this path has four, home, ana,
    // velkani and x.db.
    EXPECT_EQ(StoreOpener::pathTail(u"//home///ana//velkani//x.db"_s), u"ana/velkani/x.db"_s);
    // Exactly three parts, data, velkani and x.db, so nothing is cut and the text comes back as it
    // was, repeated slashes included.
    EXPECT_EQ(StoreOpener::pathTail(u"//data///velkani//x.db"_s), u"//data///velkani//x.db"_s);
}

TEST(StoreOpener, scheduled_sends_decode_until_the_first_malformed_entry)
{
    struct Row {
        const char* name;
        std::optional<QString> text;
        std::vector<std::string> sends;
    };
    const std::vector<Row> rows {
        { "absent", std::nullopt, {} },
        { "not JSON", u"[{"_s, {} },
        { "not a list", uR"({"at":1})"_s, {} },
        { "maps in order", uR"([{"at":2,"to":"c2"},{"at":1}])"_s, { R"({"at":2,"to":"c2"})", R"({"at":1})" } },
        { "stops at a non-map", uR"([{"at":1},3,{"at":2}])"_s, { R"({"at":1})" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> sends;
        // As text the entries compare by content and by order. In the last row {"at":2} is well
        // formed, but it follows the 3 and is left out with it.
        for (const Json& send : StoreOpener::decodeScheduledSends(row.text))
            sends.push_back(send.dump());
        EXPECT_EQ(sends, row.sends);
    }
}

} // namespace
} // namespace velkani
