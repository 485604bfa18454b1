// A backup run killed hard while its base is being copied to a folder place,
// then started again once the run's lock has gone stale: nothing partial
// is left under a backup name, the next run completes, and what the place
// holds opens with the independent readers, a later delta on top of its base.

#include "app/backup/backup_names.h"
#include "tests/e2e/installations_fixture.h"
#include "tests/e2e/peer_clock.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

class BackupKillTest : public InstallationsTest {
protected:
    void SetUp() override { startInstallations(2); }

    PeerProcess& a() { return peer(0); }

    // The backups at the place (hidden copies in progress left out).
    QStringList backupsAtPlace() const
    {
        QStringList names;
        for (const QString& name : QDir(m_place.path()).entryList(QDir::Files | QDir::Hidden))
            if (BackupNames::isOurs(name))
                names.push_back(name);
        return names;
    }

    // Waits, without running the event loop, for a copy into the place to
    // begin; true when one did before `wait` ran out.
    bool copyBegan(std::chrono::milliseconds wait) const
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!QDir(m_place.path()).entryList({ u".*.part"_s }, QDir::Files | QDir::Hidden).isEmpty())
                return true;
            QThread::usleep(200);
        }
        return false;
    }

    Json openArchive(const QString& name, const std::string& phrase) const
    {
        const OracleRun opened = runPythonOracle(u"tests/backup/oracle/backup_archive_oracle.py"_s,
            Json { { "phrase", phrase }, { "share", nullptr }, { "file", m_place.filePath(name).toStdString() } },
            180000);
        EXPECT_EQ(opened.exitCode, 0) << name.toStdString() << ": " << opened.errors.toStdString();
        return opened.output;
    }

    QTemporaryDir m_place;
};

// Message ids of a backup document, by chat.
std::map<std::string, std::set<std::string>> messageIds(const Json& document)
{
    std::map<std::string, std::set<std::string>> ids;
    const Json chats = document.value("messages", Json::object());
    for (const auto& [chat, messages] : chats.items())
        for (const Json& message : messages)
            ids[chat].insert(message.value("id", ""));
    return ids;
}

size_t countOf(const std::map<std::string, std::set<std::string>>& ids)
{
    size_t n = 0;
    for (const auto& [chat, set] : ids)
        n += set.size();
    return n;
}

} // namespace

TEST_F(BackupKillTest, a_run_killed_mid_base_leaves_nothing_partial_and_the_next_run_completes_a_readable_chain)
{
    // A real chat and group beside 5,004 seeded messages in 18 chats and
    // groups with 300 media, a 20 MiB video among them.
    const Json group = a().ask(Json {
        { "op", "group" }, { "name", "Backup crew" }, { "members", Json::array({ account(1).toStdString() }) } });
    ASSERT_TRUE(group.contains("group")) << group.dump();
    for (int i = 0; i < 20; ++i) {
        ASSERT_FALSE(ask(
            a(), "send", Json { { "to", account(1).toStdString() } }, Json { { "text", "chat " + std::to_string(i) } })
                         .contains("error"));
        ASSERT_FALSE(ask(a(), "send", groupChat(qstr(group["group"].get<std::string>())),
            Json { { "text", "group " + std::to_string(i) } })
                         .contains("error"));
    }
    const Json seeded = a().ask(Json { { "op", "seedHistory" }, { "chats", 18 }, { "perChat", 278 }, { "media", 300 },
        { "mediaBytes", 96 * 1024 }, { "videoBytes", 20 * 1048576 } });
    ASSERT_EQ(seeded.value("messages", 0), 5004) << seeded.dump();
    std::set<std::string> realIds;
    for (const Json& chat : { chatWith(account(1)), groupChat(qstr(group["group"].get<std::string>())) })
        for (const Json& message : stored(a(), chat))
            realIds.insert(message.value("id", ""));
    ASSERT_GE(realIds.size(), 40u);
    const std::string phrase = a().ask(Json { { "op", "words" } }).value("words", "");
    a().quit();
    ASSERT_EQ(a().start(), ready());
    ASSERT_EQ(onboard(a()).account, account(0));

    const Json place = a().ask(Json { { "op", "backupPlace" }, { "path", m_place.path().toStdString() } });
    ASSERT_TRUE(place.contains("place")) << place.dump();
    ASSERT_EQ(a().ask(Json { { "op", "backupStart" } }), ok());
    ASSERT_TRUE(copyBegan(120s)) << "the base never began to reach the place";
    a().killHard();
    VELKANI_WAIT_TRUE_FOR(!a().running(), 30000);
    EXPECT_EQ(backupsAtPlace(), QStringList()) << "a partial copy lies under a backup name";

    // Started again past the lock's stale age, as after a night.
    a().setVariable(QString::fromLatin1(kPeerClockAheadEnv), QString::number((3h + 1min) / 1ms));
    ASSERT_EQ(a().start(), ready());
    ASSERT_EQ(onboard(a()).account, account(0));
    ASSERT_EQ(a().ask(Json { { "op", "backupNow" } }, 300s), (Json { { "ok", true } }));
    const QStringList afterRun = backupsAtPlace();
    ASSERT_EQ(afterRun.size(), 1) << afterRun.join(u' ').toStdString();
    const QString baseName = afterRun.front();

    const Json base = openArchive(baseName, phrase);
    const Json& document = base["document"];
    const auto baseIds = messageIds(document);
    std::set<std::string> unseeded;
    size_t seededIds = 0;
    for (const auto& [chat, ids] : baseIds) {
        if (qstr(chat).contains(u"seeded"))
            seededIds += ids.size();
        else
            unseeded.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(seededIds, 5004u);
    EXPECT_TRUE(std::includes(unseeded.begin(), unseeded.end(), realIds.begin(), realIds.end()))
        << "a text of the real chats is missing from the base";
    std::multiset<std::string> hashes(base["media"].begin(), base["media"].end());
    for (const Json& hash : seeded["media"])
        EXPECT_EQ(hashes.count(hash.get<std::string>()), 1u) << "a seeded file is missing from the base";
    const std::string chain = document["chain"].value("id", "");
    ASSERT_FALSE(chain.empty()) << document["chain"].dump();

    const Json statePath = a().ask(Json { { "op", "chainStatePath" }, { "place", place["place"] } });
    const OracleRun state = runPythonOracle(u"tests/backup/oracle/chain_state_oracle.py"_s,
        Json { { "phrase", phrase }, { "share", nullptr }, { "state", statePath["path"] },
            { "archive", m_place.filePath(baseName).toStdString() }, { "now", Json::array() } },
        180000);
    ASSERT_EQ(state.exitCode, 0) << state.errors.toStdString();
    EXPECT_EQ(state.output["state"].value("chain", ""), chain);

    // One more text goes up as a delta of the same chain; base and delta
    // together hold every message.
    ASSERT_FALSE(ask(a(), "send", Json { { "to", account(1).toStdString() } }, Json { { "text", "after the night" } })
                     .contains("error"));
    ASSERT_EQ(a().ask(Json { { "op", "backupNow" } }, 300s), (Json { { "ok", true } }));
    QStringList members = backupsAtPlace();
    ASSERT_EQ(members.size(), 2) << members.join(u' ').toStdString();
    members.removeAll(baseName);
    const Json delta = openArchive(members.front(), phrase)["document"];
    EXPECT_EQ(delta["chain"], (Json { { "id", chain }, { "seq", 1 } }));
    auto merged = baseIds;
    for (const auto& [chat, ids] : messageIds(delta))
        merged[chat].insert(ids.begin(), ids.end());
    EXPECT_EQ(countOf(merged), countOf(baseIds) + 1);
}

} // namespace velkani::test
