// Chain members at the local relay's cloud service, the place built from
// the stored recovery phrase: a base and a delta, a new base when the cloud
// keeps no chains or refuses one more member, and only the newest chain
// kept there.

#include "app/backup/backup_chain.h"
#include "app/state/backup/backup_family.h"
#include "tests/backup/local_cloud.h"
#include "tests/state/backup/place_outcomes.h"
#include "tests/state/store_fixture.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

const QString kCloudAccount = u"0b5e7c2a-1f3d-4e6a-9b8c-7d6e5f4a3b2c"_s;

// Runs chains against the local cloud. booted() seeds a chat with a photo, restarts and derives
// m_key; each send() then adds one message and sends a member to whatever m_place names at that
// moment. Results are read back from the cloud's own listing, the place_ok log and, in the region
// test, the saved places. startedIn() replaces the state, so a test has to go on with the one it
// returns.
class CloudChainsTest : public test::StoreTest {
protected:
    AppState& booted()
    {
        putPhrase();
        put(u"velkani.account_id"_s, kCloudAccount);
        test::await(state().initStore());
        VelkaniStorage::instance().init(false);
        // A photo large enough that a few deltas leave the chain open.
        const QString dir = *VelkaniStorage::instance().dirFor(u"media");
        QDir().mkpath(dir);
        QFile photo(dir + u"/photo.enc"_s);
        // EXPECT, since a function that returns a value cannot hold a fatal assertion. `photo` is
        // closed only when booted() returns, which is before the first send.
        EXPECT_TRUE(photo.open(QIODevice::WriteOnly) && photo.write(QByteArray(300000, 'p')) == 300000);
        Message picture(u"m0"_s, false, u"pic"_s, m_clock.nowMs());
        picture.setMediaKind(MediaKind::file);
        picture.setMediaPath(photo.fileName());
        test::await(state().messageStore().seedAll({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s),
            { picture, Message(u"m1"_s, false, u"hello"_s, m_clock.nowMs()) }) }));
        AppState& s = restart();
        test::await(s.loadSettings());
        EXPECT_TRUE(test::waitUntil([&] { return s.values().dataReady && s.loadedConversations(); }));
        m_key = test::await(s.backup()._backupKeyFor(test::kPhrase));
        return s;
    }
    // A run a minute after the last, with one more message.
    std::shared_ptr<ChainRun> send(AppState& s)
    {
        m_clock.advance(std::chrono::minutes(1));
        // The clock has just moved, so the time in milliseconds gives each run's message an id of
        // its own.
        const QString id = u"n"_s + QString::number(m_clock.nowMs());
        EXPECT_TRUE(test::await(s.messageStore().insertMessage(u"c1"_s, Message(id, false, id, m_clock.nowMs()))));
        // The message went straight to the database; clearing the flag makes the chat read its
        // history from there when the run collects.
        s.loadedConversation(u"c1"_s)->setHistoryComplete(false);
        CollectedBackup collected = test::await(s.backup()._collectBackup(true));
        auto run = BackupFamily::_chainRun(std::move(collected), m_key, m_clock.nowMs());
        // Built from m_place on each run, so assigning a new place to m_place redirects the next
        // send.
        std::shared_ptr<BackupDestination> destination = test::await(s.backup().destinationOf(m_place));
        test::await(s.backup()._sendChainMember(m_place, destination, run));
        return run;
    }
    // One entry per archive in the order the cloud lists them, so a base with one delta gives the
    // same id twice. An archive whose name holds no chain id shows as "-".
    std::vector<QString> chainsAtCloud(AppState& s)
    {
        std::vector<QString> chains;
        for (const RemoteBackup& item : test::await(test::await(s.backup().destinationOf(m_place))->list()))
            chains.push_back(BackupChain::chainOf(item.name).value_or(u"-"_s));
        return chains;
    }
    std::vector<std::string> whys() const { return test::placeOutcomes(logged(u"backup"_s, u"place_ok")); }

    std::vector<BackupPlace> places(AppState& s) const { return BackupPlace::listFromJson(s.settings().backup.places); }
    // Needs at least one saved place, since front() on an empty list is undefined. The settings
    // are copied out before the temporary list goes away.
    std::map<QString, QString> cloudSettings(AppState& s) const { return places(s).front().settings; }
    // The state after a start that finds `region` stored for the account,
    // as a resolution at the relay would have left it.
    AppState& startedIn(const char* region)
    {
        // Stored as account id, a bar, then the region, and written before the restart so that the
        // new state finds it.
        put(u"velkani.data_region"_s, kCloudAccount + u'|' + QLatin1String(region));
        AppState& s = restart();
        test::await(s.loadSettings());
        EXPECT_TRUE(test::waitUntil([&] { return s.values().dataReady && s.loadedConversations(); }));
        return s;
    }

    BackupPlace m_place { u"pcloud1"_s, u"cloud"_s, true, { { u"region"_s, u"eu"_s } } };
    QString m_key;
};

TEST_F(CloudChainsTest, the_cloud_takes_a_chain_and_keeps_only_the_newest)
{
    test::LocalCloud& cloud = test::LocalCloud::get();
    AppState& s = booted();
    const auto first = send(s);
    send(s);
    EXPECT_EQ(chainsAtCloud(s), (std::vector<QString> { first->chainId, first->chainId }));

    cloud.eu().keepChains(false);
    // This local hides the fixture's stored() for the rest of the test.
    const auto stored = send(s);
    // Switched back before the next run, so that the refusal set up below is the one thing in its
    // way.
    cloud.eu().keepChains(true);
    EXPECT_EQ(chainsAtCloud(s), std::vector<QString> { stored->chainId }) << "the cloud keeps one chain";

    // Refuses a single start. The same run then starts again with a base, which the cloud accepts.
    cloud.eu().answerOnce(u"start"_s, 409, R"({"error":"chain_full"})");
    const auto refused = send(s);
    EXPECT_EQ(chainsAtCloud(s), std::vector<QString> { refused->chainId });
    EXPECT_EQ(whys(), (std::vector<std::string> { "base none", "delta", "base store", "base chain_full" }));
    // The relay's chain_full is logged with the code "chain", and the single entry shows that the
    // second start went through.
    EXPECT_EQ(logged(u"backup"_s, u"cloud_fail"),
        std::vector<std::string> { R"({"op":"start","status":409,"code":"chain"})" });
    const std::optional<ChainState> state = test::await(BackupFamily::_readChainState(m_place.id, m_key));
    ASSERT_TRUE(state);
    // The state follows the base that replaced the refused member, not the chain that was full.
    EXPECT_EQ(state->chain, refused->chainId);
    EXPECT_EQ(state->seq, 0);
}

TEST_F(CloudChainsTest, a_new_data_region_moves_the_place_and_the_old_one_is_wiped_after_the_next_backup)
{
    using Settings = std::map<QString, QString>;
    test::LocalCloud& cloud = test::LocalCloud::get();
    // Saved before booted(), whose restarted state loads its places from here; cloudSettings()
    // relies on finding one.
    put(u"velkani.backup_places"_s, BackupPlace::listToJson({ m_place }));
    AppState& first = booted();
    // Leaves an archive in Europe and a chain state on disk, the two things the move has to deal
    // with.
    send(first);
    ASSERT_EQ(chainsAtCloud(first).size(), 1u);
    const std::optional<QString> stateFile = ChainStateFiles::_pathOf(m_place.id);
    ASSERT_TRUE(stateFile && QFile::exists(*stateFile));
    EXPECT_EQ(first.backup().defaultCloudRegion(), u"eu"_s) << "none known yet, and the relay's cell is no India cell";

    // A pointer, because each startedIn() returns another state and a reference could not be moved
    // on to it.
    AppState* s = &startedIn("in");
    EXPECT_EQ(test::await(s->backup().resolveDataRegion()), u"in"_s);
    // was_region remembers where the old chain still lies, so that it can be wiped later.
    EXPECT_EQ(cloudSettings(*s), (Settings { { u"region"_s, u"in"_s }, { u"was_region"_s, u"eu"_s } }));
    EXPECT_EQ(stored(u"velkani.backup_places"_s), s->settings().backup.places) << "the moved places are saved";
    EXPECT_FALSE(QFile::exists(*stateFile)) << "its chain state is forgotten";
    EXPECT_EQ(logged(u"backup"_s, u"region_pinned"), std::vector<std::string> { R"({"r":"in","places":1})" });
    EXPECT_EQ(s->backup().defaultCloudRegion(), u"in"_s);

    // Moving back leaves nothing to wipe; moving again notes the region left.
    s = &startedIn("eu");
    test::await(s->backup().resolveDataRegion());
    // The place returns to the very region it had noted, so the note is dropped; keeping it would
    // mark the region in use for wiping.
    EXPECT_EQ(cloudSettings(*s), (Settings { { u"region"_s, u"eu"_s } }));
    s = &startedIn("in");
    test::await(s->backup().resolveDataRegion());
    EXPECT_EQ(cloudSettings(*s), (Settings { { u"region"_s, u"in"_s }, { u"was_region"_s, u"eu"_s } }));

    // The fixture's copy still says eu; without this the next run would go to Europe.
    m_place = places(*s).front();
    const auto inIndia = send(*s);
    EXPECT_EQ(whys().back(), "base none") << "a new chain in the new region";
    // The listing now comes from India, so the chain left in Europe does not appear in it.
    EXPECT_EQ(chainsAtCloud(*s), std::vector<QString> { inIndia->chainId });

    // Taken before the failing wipe, to show that the saved places stay the same text.
    const std::optional<QString> before = stored(u"velkani.backup_places"_s);
    cloud.eu().answerOnce(u"wipe"_s, 500, "{}");
    test::await(s->backup()._leaveOldRegion(m_place.id));
    EXPECT_EQ(cloudSettings(*s).count(u"was_region"_s), 1u) << "a failed wipe keeps the region to leave";
    EXPECT_EQ(stored(u"velkani.backup_places"_s), before) << "and saves nothing";
    EXPECT_EQ(
        logged(u"backup"_s, u"region_leave_fail"), std::vector<std::string> { R"({"r":"eu","e":"BackupDestError"})" });

    // Opened by region, because m_place now leads to India and could not show what is left in
    // Europe.
    std::unique_ptr<CloudDestination> europe = test::await(s->backup().cloudIn(u"eu"_s));
    ASSERT_TRUE(europe);
    EXPECT_FALSE(test::await(europe->list()).empty()) << "the old chain is still in Europe";
    // The 500 was set up for one wipe, so this second try reaches the cloud, and the note goes
    // away once the old chain is gone.
    test::await(s->backup()._leaveOldRegion(m_place.id));
    EXPECT_TRUE(test::await(europe->list()).empty());
    EXPECT_EQ(cloudSettings(*s), (Settings { { u"region"_s, u"in"_s } }));
    EXPECT_EQ(stored(u"velkani.backup_places"_s), s->settings().backup.places);
    EXPECT_EQ(logged(u"backup"_s, u"region_left"), std::vector<std::string> { R"({"r":"eu"})" });
}

} // namespace
} // namespace velkani
