// The whole account restore between installations on the local relay and
// its cloud: A, with an account PIN, a chat and a group with B, a seeded
// history of 5,000 messages in 20 chats with 300 sealed media files,
// circles, stars, call notes and a recording, backs up to a folder place as
// a base and three deltas (messages added, edited and deleted between the
// runs) and to the cloud, and writes its profile snapshot after a handle
// change. A fresh installation C restores from A's words with the PIN asked:
// signed in as A, A's handle back from the snapshot, the restore offer due;
// the place lists one entry for the chain, and restoring it brings back
// every chat, circle, star, note and recording as A holds them, each file
// with the same sealed bytes and the same content; then C receives B's next
// message to the account. Another fresh installation D brings the same back
// from A's cloud copy.

#include "tests/e2e/installations_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <set>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr const char* kRestorePin = "482916";
// The relay serves the cloud's two regions in this binary.
const bool kCloudServed = (LocalRelay::serveCloud = true);

class AccountRestoreTest : public InstallationsTest {
protected:
    void SetUp() override { startInstallations(2); }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }
    // A run two seconds after the last on A's clock, so that each member
    // gets a name of its own.
    Json runBackup()
    {
        EXPECT_EQ(a().ask(Json { { "op", "flashClock" }, { "aheadMs", 2000 } }), ok());
        const Json ran = a().ask(Json { { "op", "backupNow" } }, 120s);
        EXPECT_EQ(ran, ok());
        return ran;
    }
    // The words typed on a fresh installation, which then stands signed in
    // as A with the restore offer due.
    PeerProcess& restoredInstallation(const std::string& words)
    {
        m_installations.push_back(newInstallation());
        PeerProcess& fresh = peer(int(m_installations.size()) - 1);
        EXPECT_EQ(fresh.start(), ready());
        EXPECT_EQ(fresh.ask(Json { { "op", "restoreWords" }, { "words", words }, { "pin", kRestorePin } }, 120s),
            Json({ { "result", nullptr } }));
        return fresh;
    }
    // The one chain `at` lists (a folder's "path" or a cloud "region"),
    // restored into `installation`; its size in `size`.
    void restoreChain(PeerProcess& installation, Json at, Json* size = nullptr)
    {
        Json listing = at;
        listing["op"] = "backupsIn";
        const Json entries = installation.ask(listing, 60s);
        ASSERT_EQ(entries.value("entries", Json::array()).size(), 1u) << entries.dump();
        if (size)
            *size = entries["entries"][0]["size"];
        Json restoring = std::move(at);
        restoring["op"] = "restoreFrom";
        restoring["name"] = entries["entries"][0]["name"];
        const Json brought = installation.ask(restoring, 120s);
        ASSERT_TRUE(brought.contains("messages")) << brought.dump();
    }
    // Every chat, circle, star, note and recording as A holds them.
    void expectHeldAsByA(PeerProcess& installation, const Json& heldByA, const Json& keptByA)
    {
        // The restored chats load after the restore answers.
        Json held;
        const auto holdsEveryChat = [&] {
            held = chatsOf(installation);
            for (const auto& [chat, messages] : heldByA.items())
                if (!held.contains(chat))
                    return false;
            return true;
        };
        EXPECT_TRUE(eventually(holdsEveryChat)) << "a chat of A never came back";
        for (const auto& [chat, messages] : heldByA.items()) {
            SCOPED_TRACE(chat);
            ASSERT_TRUE(held.contains(chat));
            EXPECT_EQ(held[chat], messages);
        }
        EXPECT_EQ(installation.ask(Json { { "op", "kept" } }), keptByA);
    }
    // Every chat of `peer` but the official one, as `holdings` reads it.
    Json chatsOf(PeerProcess& installation)
    {
        Json chats = installation.ask(Json { { "op", "holdings" } }).value("chats", Json::object());
        for (const Json& row : installation.ask(Json { { "op", "chats" } }).value("chats", Json::array()))
            if (row.value("official", false))
                chats.erase(row["id"].get<std::string>());
        return chats;
    }

    QTemporaryDir m_place;
};

TEST_F(AccountRestoreTest, a_fresh_installation_gets_the_account_its_handle_and_the_whole_chain_back)
{
    // What A holds: a chat and a group with B, and a seeded history.
    ASSERT_FALSE(ask(a(), "send", Json { { "to", account(1).toStdString() } }, Json { { "text", "hello B" } })
                     .contains("error"));
    ASSERT_FALSE(ask(b(), "send", Json { { "to", account(0).toStdString() } }, Json { { "text", "hello A" } })
                     .contains("error"));
    ASSERT_TRUE(eventually([&] { return storedWithText(a(), account(1), u"hello A"_s).size() == 1; }));
    const Json group = a().ask(Json {
        { "op", "group" }, { "name", "Restore crew" }, { "members", Json::array({ account(1).toStdString() }) } });
    ASSERT_TRUE(group.contains("group")) << group.dump();
    const Json groupChatOfA = groupChat(qstr(group["group"].get<std::string>()));
    ASSERT_FALSE(ask(a(), "send", groupChatOfA, Json { { "text", "group hello" } }).contains("error"));
    const Json seeded = a().ask(Json {
        { "op", "seedHistory" }, { "chats", 20 }, { "perChat", 250 }, { "media", 300 }, { "mediaBytes", 96 * 1024 } });
    ASSERT_EQ(seeded.value("messages", 0), 5000) << seeded.dump();
    const std::multiset<std::string> seededContent(seeded["plain"].begin(), seeded["plain"].end());
    ASSERT_EQ(seededContent.size(), 300u);
    const std::string words = a().ask(Json { { "op", "words" } }).value("words", "");
    a().quit();
    ASSERT_EQ(a().start(), ready());
    ASSERT_EQ(onboard(a()).account, account(0));
    ASSERT_EQ(a().ask(Json { { "op", "pin" }, { "pin", kRestorePin } }), ok());
    ASSERT_EQ(a().ask(Json { { "op", "seedKept" } }), ok());

    // The snapshot follows a handle change while a cloud place is on.
    ASSERT_TRUE(a().ask(Json { { "op", "cloudPlace" }, { "region", "eu" } }).contains("place"));
    ASSERT_EQ(a().ask(Json { { "op", "setHandle" }, { "handle", "restorer" } }), ok());
    ASSERT_TRUE(eventually([&] { return loggedCount(a(), u"profile_snapshot_ok"_s) == 1; }));

    // A base and three deltas at the folder place; the media make the base
    // large enough that the deltas keep the chain open.
    ASSERT_TRUE(a().ask(Json { { "op", "backupPlace" }, { "path", m_place.path().toStdString() } }).contains("place"));
    runBackup();
    ASSERT_FALSE(ask(a(), "send", Json { { "to", account(1).toStdString() } }, Json { { "text", "added later" } })
                     .contains("error"));
    runBackup();
    ASSERT_EQ(
        a().ask(Json { { "op", "storeEdit" }, { "chat", "seeded0" }, { "id", "s0-1" }, { "text", "edited" } }), ok());
    runBackup();
    ASSERT_EQ(a().ask(Json { { "op", "storeDelete" }, { "chat", "seeded1" }, { "id", "s1-2" } }), ok());
    runBackup();
    ASSERT_FALSE(HasFailure());
    const QStringList files = QDir(m_place.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 4) << files.join(u' ').toStdString();
    qint64 summed = 0;
    for (const QString& name : files)
        summed += QFileInfo(m_place.path() + u'/' + name).size();
    const Json heldByA = chatsOf(a());
    const Json keptByA = a().ask(Json { { "op", "kept" } });
    ASSERT_EQ(keptByA["circles"], (Json { { "Family", { "seeded0" } }, { "Work", { "seeded1" } } }));
    ASSERT_EQ(keptByA["starred"].size(), 2u) << keptByA.dump();
    ASSERT_EQ(keptByA["notes"].size(), 2u) << keptByA.dump();
    ASSERT_EQ(keptByA["recordings"].size(), 1u) << keptByA.dump();
    EXPECT_TRUE(keptByA["recordings"].begin()->at("plain").is_string()) << "A's recording does not open";

    // C, a fresh installation, from A's words with the PIN asked.
    PeerProcess& c = restoredInstallation(words);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(eventually([&] {
        return c.ask(Json { { "op", "restored" } }).value("handle", Json()) == "restorer";
    })) << "the handle never came back from the snapshot";
    const Json restored = c.ask(Json { { "op", "restored" } });
    EXPECT_EQ(restored.value("account", Json()), account(0).toStdString());
    EXPECT_EQ(restored.value("relay", ""), "registered");
    EXPECT_EQ(restored.value("offer", false), true);

    // Every chat as A holds it: texts with the edit, without the deletion,
    // and the same sealed bytes and content of every media file; the
    // circles, stars, notes and the recording with them.
    Json size;
    ASSERT_NO_FATAL_FAILURE(restoreChain(c, Json { { "path", m_place.path().toStdString() } }, &size));
    EXPECT_EQ(size, summed);
    expectHeldAsByA(c, heldByA, keptByA);
    EXPECT_EQ(heldByA["seeded0"][1]["text"], "edited");
    const Json heldByC = chatsOf(c);
    for (const Json& message : heldByC["seeded1"])
        EXPECT_NE(message["id"], "s1-2") << "the deleted message came back";
    std::multiset<std::string> content;
    for (const auto& [chat, messages] : heldByC.items())
        for (const Json& message : messages)
            if (message["plain"].is_string())
                content.insert(message["plain"].get<std::string>());
    EXPECT_EQ(content, seededContent) << "a media file's content differs from what A was given";

    // B's next message to the account reaches C too, once B has heard of C:
    // C sends the account's device list when it is restored, and what B
    // sends before that list arrives goes to the one device B knew.
    const auto heardOfBothDevices = [&] {
        const QString log = qstr(b().ask(Json { { "op", "log" } }).value("log", ""));
        for (const QString& line : log.split(u'\n'))
            if (line.contains(u"[device] devlist_recv") && line.contains(u"\"n\":2,"))
                return true;
        return false;
    };
    ASSERT_TRUE(eventually(heardOfBothDevices)) << "B never heard of the account's second device\n"
                                                << deviceListReport(2, 1, 0);
    const QString later = uniqueText();
    ASSERT_FALSE(ask(b(), "send", Json { { "to", account(0).toStdString() } }, Json { { "text", later.toStdString() } })
                     .contains("error"));
    EXPECT_TRUE(eventually([&] { return storedWithText(c, account(1), later).size() == 1; }))
        << "C never received B's message";

    // D, another fresh installation, from A's cloud copy.
    PeerProcess& d = restoredInstallation(words);
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(restoreChain(d, Json { { "region", "eu" } }));
    expectHeldAsByA(d, heldByA, keptByA);
}

} // namespace

} // namespace velkani::test
