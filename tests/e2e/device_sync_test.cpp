// Two devices of one account sync their stores directly: A holds a history
// with media from before A2 was linked, A2 then gets its own history with
// media; A invites, A2 accepts the pending invite, and over a sealed data
// channel on loopback (signals through the local relay) each ends with
// what it lacked, the media byte-identical, each side's count what the
// other took in, no delta file left and no archive bytes at the relay.
// Then A deletes one message and A2 clears a chat; a second sync, invited
// by A2, brings neither back. And once with the installations' UDP let
// through only to and from coturn, in a network namespace of its own: the
// delta travels over relayed candidates.

#include "tests/calls/support/link_cut.h"
#include "tests/e2e/calls_fixture.h"
#include "tests/e2e/linked_devices_fixture.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <map>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr qint64 kMediaBytes = 512 * 1024;

qint64 bytesUnder(const QString& folder)
{
    qint64 total = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        total += QFileInfo(files.next()).size();
    return total;
}

class DeviceSyncE2eTest : public LinkedDevicesTest {
protected:
    void SetUp() override
    {
        // Host candidates on loopback only, no public STUN.
        qputenv("VELKANI_ICE_ADDRESSES", "127.0.0.1");
        qputenv("VELKANI_CALL_FALLBACK_STUN", "");
        startInstallations(2);
    }
    // A's seeded history and A2 linked after it.
    std::pair<QString, QString> linkedWithHistory()
    {
        seed(a(), 0, 3, 3);
        if (HasFailure())
            return {};
        return linkSecondDevice();
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& a2() { return peer(2); }

    static Json status(PeerProcess& installation) { return installation.ask(Json { { "op", "syncStatus" } }); }
    // Seeds `chats` chats of ten messages from chat number `from`, `media`
    // of them with a file, and starts the installation again to read them.
    static void seed(PeerProcess& installation, int from, int chats, int media)
    {
        const Json seeded = installation.ask(Json { { "op", "seedHistory" }, { "from", from }, { "chats", chats },
            { "perChat", 10 }, { "media", media }, { "mediaBytes", kMediaBytes } });
        ASSERT_EQ(seeded.value("messages", 0), chats * 10) << seeded.dump();
        installation.quit();
        ASSERT_EQ(installation.start(), ready());
        onboard(installation);
    }
    // `inviter` invites `invited`, which accepts once the invite shows;
    // both end done.
    static void syncRun(PeerProcess& inviter, const QString& invitedDevice, PeerProcess& invited)
    {
        const Json started = inviter.ask(Json { { "op", "syncInvite" }, { "device", invitedDevice.toStdString() } });
        ASSERT_TRUE(started.contains("sid")) << started.dump();
        EXPECT_EQ(status(inviter).value("stage", ""), "waiting");
        Json invite;
        ASSERT_TRUE(eventually([&] {
            invite = status(invited).value("invite", Json());
            return invite.is_object();
        })) << "the invite never reached the other device";
        EXPECT_EQ(invite.value("sid", ""), started["sid"]);
        EXPECT_EQ(invite.value("label", ""), "Linux PC");
        ASSERT_EQ(invited.ask(Json { { "op", "syncAccept" } }), ok());
        for (PeerProcess* side : { &inviter, &invited }) {
            EXPECT_TRUE(eventually([&] { return status(*side).value("stage", "") == "done"; }, 120s))
                << status(inviter).dump() << " invited: " << status(invited).dump();
            EXPECT_EQ(status(*side).value("error", Json()), Json());
        }
    }
    static Json deltaFilesOf(PeerProcess& installation)
    {
        Json left = Json::array();
        for (const Json& name : status(installation).value("tmp", Json::array()))
            if (qstr(name.get<std::string>()).endsWith(u".velkani"_s))
                left.push_back(name);
        return left;
    }
};

TEST_F(DeviceSyncE2eTest, two_linked_devices_each_take_in_what_they_lacked_and_nothing_removed_returns)
{
    const auto [first, second] = linkedWithHistory();
    ASSERT_FALSE(HasFailure());
    seed(a2(), 10, 2, 2);
    ASSERT_FALSE(HasFailure());
    const std::map<std::string, Json> heldByA = chatsByAccount(a());
    const std::map<std::string, Json> heldByA2 = chatsByAccount(a2());

    const qint64 relayBefore = bytesUnder(relay().folder->path());
    syncRun(a(), second, a2());
    ASSERT_FALSE(HasFailure());

    const std::map<std::string, Json> afterA = chatsByAccount(a());
    const std::map<std::string, Json> afterA2 = chatsByAccount(a2());
    size_t media = 0;
    for (const auto* held : { &heldByA, &heldByA2 }) {
        for (const auto& [account, messages] : *held) {
            SCOPED_TRACE(account);
            // A chat without messages sends nothing (the chat with B).
            if (messages.empty())
                continue;
            ASSERT_TRUE(afterA.count(account) && afterA2.count(account));
            EXPECT_EQ(afterA.at(account), messages);
            EXPECT_EQ(afterA2.at(account), messages) << "the same texts and the same sealed and plain media";
            for (const Json& message : messages)
                media += message["plain"].is_string() ? 1 : 0;
        }
    }
    EXPECT_EQ(media, 5u);
    const Json doneA = status(a());
    const Json doneA2 = status(a2());
    EXPECT_EQ(doneA.value("takenHere", -1), 20);
    EXPECT_EQ(doneA2.value("takenHere", -1), 30);
    EXPECT_EQ(doneA.value("takenThere", -1), doneA2.value("takenHere", -2));
    EXPECT_EQ(doneA2.value("takenThere", -1), doneA.value("takenHere", -2));
    EXPECT_EQ(deltaFilesOf(a()), Json::array());
    EXPECT_EQ(deltaFilesOf(a2()), Json::array());
    EXPECT_LT(bytesUnder(relay().folder->path()) - relayBefore, kMediaBytes)
        << "the deltas (over 2 MiB of media) never went through the relay";

    // A deletes a message both hold; A2 clears a chat both hold.
    const Json chat0 = Json { { "with", "acct-seeded-0" } };
    Json deleting = chat0;
    deleting["op"] = "deleteForMe";
    deleting["wireId"] = "sw0-3";
    ASSERT_EQ(a().ask(deleting), ok());
    Json clearing { { "op", "clearChat" }, { "with", "acct-seeded-10" } };
    ASSERT_EQ(a2().ask(clearing), ok());
    ASSERT_TRUE(eventually([&] { return chatsByAccount(a()).at("acct-seeded-0").size() == 9; }));
    ASSERT_TRUE(eventually([&] { return chatsByAccount(a2()).at("acct-seeded-10").empty(); }));

    syncRun(a2(), first, a());
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(chatsByAccount(a()).at("acct-seeded-0").size(), 9u) << "the deleted message stays deleted";
    EXPECT_EQ(chatsByAccount(a2()).at("acct-seeded-10"), Json::array()) << "the cleared chat stays cleared";
    EXPECT_EQ(status(a()).value("takenHere", -1), 0);
    EXPECT_EQ(status(a2()).value("takenHere", -1), 0);
    EXPECT_EQ(deltaFilesOf(a()), Json::array());
    EXPECT_EQ(deltaFilesOf(a2()), Json::array());
}

class DeviceSyncTurnTest : public CallMediaOf<DeviceSyncE2eTest> {
protected:
    // The relayed addresses' ports, clear of the host candidates' ephemeral ones.
    static constexpr quint16 kFirstRelayPort = 20'100;
    static constexpr quint16 kLastRelayPort = 20'199;

    void SetUp() override
    {
        m_turn.setRelayPorts(kFirstRelayPort, kLastRelayPort);
        startCallMedia();
        if (HasFatalFailure())
            return;
        DeviceSyncE2eTest::SetUp();
    }
    // The bytes coturn's sessions received from their clients, as the
    // usage lines it logs count them.
    qint64 relayedBytes() const
    {
        static const QRegularExpression usage(u"session (\\d+): usage: [^\\n]*rb=(\\d+)"_s);
        std::map<QString, qint64> bySession;
        for (const QRegularExpressionMatch& line : usage.globalMatch(m_turn.log())) {
            qint64& bytes = bySession[line.captured(1)];
            bytes = std::max(bytes, line.captured(2).toLongLong());
        }
        qint64 total = 0;
        for (const auto& [session, bytes] : bySession)
            total += bytes;
        return total;
    }

    LinkCut m_link;
};

TEST_F(DeviceSyncTurnTest, with_udp_only_through_coturn_the_history_reaches_the_second_device_relayed)
{
    if (HasFatalFailure() || IsSkipped())
        return;
    ASSERT_TRUE(m_link.ready());
    const auto [first, second] = linkedWithHistory();
    ASSERT_FALSE(HasFailure());
    const std::map<std::string, Json> heldByA = chatsByAccount(a());
    // Only coturn and its relayed addresses pass UDP.
    const QString turn = QString::number(m_turn.port());
    const QString relayed = u"%1-%2"_s.arg(kFirstRelayPort).arg(kLastRelayPort);
    m_link.cutExcept(
        { { u"udp"_s, u"dport"_s, turn }, { u"udp"_s, u"sport"_s, turn }, { u"udp"_s, u"sport"_s, relayed } });

    syncRun(a(), second, a2());
    ASSERT_FALSE(HasFailure());
    const std::map<std::string, Json> heldByA2 = chatsByAccount(a2());
    for (const auto& [account, messages] : heldByA) {
        SCOPED_TRACE(account);
        if (messages.empty())
            continue;
        ASSERT_TRUE(heldByA2.count(account));
        EXPECT_EQ(heldByA2.at(account), messages);
    }
    EXPECT_EQ(status(a2()).value("takenHere", -1), 30);
    EXPECT_EQ(status(a()).value("takenThere", -1), 30);
    // coturn counts in steps of some thousand packets, so the tail of the
    // last step is not counted yet.
    EXPECT_GT(relayedBytes(), 2 * kMediaBytes) << "the delta went through coturn";
    EXPECT_EQ(deltaFilesOf(a()), Json::array());
    EXPECT_EQ(deltaFilesOf(a2()), Json::array());
}

} // namespace

} // namespace velkani::test
