// Chain members at the local relay's cloud service, the place built from
// the stored recovery phrase: a base and a delta, a new base when the cloud
// keeps no chains or refuses one more member, and only the newest chain
// kept there.

#include "app/backup/backup_chain.h"
#include "app/state/backup/backup_family.h"
#include "tests/backup/local_cloud.h"
#include "tests/state/store_fixture.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

class CloudChainsTest : public test::StoreTest {
protected:
    AppState& booted()
    {
        putPhrase();
        put(u"velkani.account_id"_s, u"0b5e7c2a-1f3d-4e6a-9b8c-7d6e5f4a3b2c"_s);
        test::await(state().initStore());
        VelkaniStorage::instance().init(false);
        // A photo large enough that a few deltas leave the chain open.
        const QString dir = *VelkaniStorage::instance().dirFor(u"media");
        QDir().mkpath(dir);
        QFile photo(dir + u"/photo.enc"_s);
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
        const QString id = u"n"_s + QString::number(m_clock.nowMs());
        EXPECT_TRUE(test::await(s.messageStore().insertMessage(u"c1"_s, Message(id, false, id, m_clock.nowMs()))));
        s.loadedConversation(u"c1"_s)->setHistoryComplete(false);
        CollectedBackup collected = test::await(s.backup()._collectBackup(true));
        auto run = BackupFamily::_chainRun(std::move(collected), m_key, m_clock.nowMs());
        std::shared_ptr<BackupDestination> destination = test::await(s.backup().destinationOf(m_place));
        test::await(s.backup()._sendChainMember(m_place, destination, run));
        return run;
    }
    std::vector<QString> chainsAtCloud(AppState& s)
    {
        std::vector<QString> chains;
        for (const RemoteBackup& item : test::await(test::await(s.backup().destinationOf(m_place))->list()))
            chains.push_back(BackupChain::chainOf(item.name).value_or(u"-"_s));
        return chains;
    }
    std::vector<std::string> whys() const
    {
        std::vector<std::string> out;
        for (const std::string& event : logged(u"backup"_s, u"place_ok")) {
            const Json data = Json::parse(event);
            out.push_back(
                data["mode"] == "base" ? "base " + data["why"].get<std::string>() : data["mode"].get<std::string>());
        }
        return out;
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
    const auto stored = send(s);
    cloud.eu().keepChains(true);
    EXPECT_EQ(chainsAtCloud(s), std::vector<QString> { stored->chainId }) << "the cloud keeps one chain";

    cloud.eu().answerOnce(u"start"_s, 409, R"({"error":"chain_full"})");
    const auto refused = send(s);
    EXPECT_EQ(chainsAtCloud(s), std::vector<QString> { refused->chainId });
    EXPECT_EQ(whys(), (std::vector<std::string> { "base none", "delta", "base store", "base chain_full" }));
    EXPECT_EQ(logged(u"backup"_s, u"cloud_fail"),
        std::vector<std::string> { R"({"op":"start","status":409,"code":"chain"})" });
    const std::optional<ChainState> state = test::await(BackupFamily::_readChainState(m_place.id, m_key));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->chain, refused->chainId);
    EXPECT_EQ(state->seq, 0);
}

} // namespace
} // namespace velkani
