// Two devices of one account, each the whole app in a real window on a
// virtual X display, in a network namespace of this test's own with private
// addresses on a veth pair; their screens open from the Back-Up & Storage
// hub. A has a seeded history, then A2 is linked to A's account and given
// a history of its own.
// On the device-sync screen A shows a sync code with its QR and copies it;
// A2 pastes only spaces (nothing starts), then a code shown by a device of
// another identity (stopped with the identity reason), and then A's code:
// both pass "Comparing what each device holds…" to done with their counts
// and each holds what only the other held. A, whose code another identity
// tried first, still admits A2.
// From the hub's "Get my chats from my old phone" A2 asks A for its chats
// on the transfer screen; A answers "Send my chats?" with Accept and A2
// reaches "Done — <n> messages are on this phone now." holding A's chats.
// Pictures of every stage go to the folder the test prints.

#include "tests/e2e/linked_devices_fixture.h"
#include "tests/e2e/windows_fixture.h"

#include <QProcess>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr int kWindowWidth = 480;
const QString kNotThisIdentity = u"Stopped: the other device is not this identity, or the code was wrong"_s;

// Runs `ip args...`; the test fails when it does not succeed.
void ip(const QStringList& args)
{
    QProcess process;
    process.start(u"ip"_s, args);
    ASSERT_TRUE(process.waitForFinished(10000));
    ASSERT_EQ(process.exitCode(), 0) << "ip " << args.join(u' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString()
                                     << " (run under tests/calls/support/private_network.sh)";
}

class DevicesTogetherWindowsTest : public WindowsTest {
protected:
    void SetUp() override
    {
        // The transfer's data channel: host candidates on loopback only, no public STUN.
        qputenv("VELKANI_ICE_ADDRESSES", "127.0.0.1");
        qputenv("VELKANI_CALL_FALLBACK_STUN", "");
        // The local network: two private addresses on the ends of a veth pair.
        ip({ u"link"_s, u"add"_s, u"lanv0"_s, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, u"lanv1"_s });
        for (const auto& [link, address] :
            { std::pair { u"lanv0"_s, u"10.44.0.1/24"_s }, { u"lanv1"_s, u"10.44.0.2/24"_s } }) {
            ip({ u"addr"_s, u"add"_s, address, u"dev"_s, link });
            ip({ u"link"_s, u"set"_s, link, u"up"_s });
        }
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& a2() { return peer(1); }

    // A with `chats` seeded chats of ten messages and A2 linked to its
    // account, seeded with `ownChats` chats of its own when given.
    void linkedDevices(int chats, int ownChats)
    {
        startDisplay(2, kWindowWidth);
        if (HasFatalFailure() || IsSkipped())
            return;
        startInstallations(1);
        if (HasFatalFailure())
            return;
        seed(a(), 0, chats);
        m_installations.push_back(newInstallation());
        ASSERT_EQ(a2().start(), ready());
        std::tie(m_first, m_second) = LinkedDevicesTest::link(a(), a2());
        ASSERT_FALSE(HasFailure());
        if (ownChats > 0)
            seed(a2(), 10, ownChats);
    }
    static void seed(PeerProcess& installation, int from, int chats)
    {
        const Json seeded = installation.ask(
            Json { { "op", "seedHistory" }, { "from", from }, { "chats", chats }, { "perChat", 10 }, { "media", 0 } });
        ASSERT_EQ(seeded.value("messages", 0), chats * 10) << seeded.dump();
        // The seeded history is read by the next start.
        installation.quit();
        ASSERT_EQ(installation.start(), ready());
        onboard(installation);
    }
    // The whole app in both windows, at home, joined to the relay.
    void openApps()
    {
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(peer(i).ask(Json { { "op", "shell" }, { "tourSeen", true } }), ok());
            openApp(i);
            if (!showsSoon(peer(i), "screen.HomeScreen")
                || !eventually([&] { return !shows(peer(i), u"launch.layer"_s); }, kStageWait)) {
                shoot("no-home");
                FAIL() << "installation " << i << " showed no home";
            }
        }
    }
    // Each installation's chats as its store holds them, read by the
    // peer's own state once the app's is gone.
    static std::map<std::string, Json> storedChats(PeerProcess& installation)
    {
        installation.quit();
        EXPECT_EQ(installation.start(), ready());
        return LinkedDevicesTest::chatsByAccount(installation);
    }
    // How many messages the installation holds in all its chats.
    static size_t messagesOf(PeerProcess& installation)
    {
        const Json chats = installation.ask(Json { { "op", "holdings" } }).value("chats", Json::object());
        size_t count = 0;
        for (const auto& [chat, messages] : chats.items())
            count += messages.size();
        return count;
    }
    static Json syncStatus(PeerProcess& installation) { return installation.ask(Json { { "op", "syncStatus" } }); }
    static bool showsSoon(PeerProcess& installation, const char* name)
    {
        return eventually([&] { return shows(installation, QString::fromLatin1(name)); }, kStageWait);
    }
    static bool readsSoon(PeerProcess& installation, const QString& text, const char* under)
    {
        return eventually([&] { return textShown(installation, text, QString::fromLatin1(under)); }, 120s);
    }
    // Settings, its Back-Up & Storage hub, then the hub's row `row` and the screen it opens.
    static void openFromBackupHub(PeerProcess& installation, const char* row, const char* screen)
    {
        ASSERT_EQ(click(installation, "nav-tab-4"), ok());
        ASSERT_TRUE(showsSoon(installation, "settings-screen"));
        ASSERT_EQ(installation.ask(Json { { "op", "scrollTo" }, { "name", "settings-door.backup" } }), ok());
        ASSERT_EQ(click(installation, "settings-door.backup"), ok());
        ASSERT_TRUE(showsSoon(installation, "settings-hub.backup"));
        ASSERT_EQ(installation.ask(Json { { "op", "scrollTo" }, { "name", row } }), ok()) << row;
        ASSERT_EQ(click(installation, row), ok());
        ASSERT_TRUE(showsSoon(installation, screen)) << row;
        // Settled once the screen has moved in over the hub.
        ASSERT_TRUE(eventually([&] { return !shows(installation, u"settings-hub.backup"_s); }, kStageWait));
    }
    // Pastes `code` on the device-sync screen: the paste sheet, the text in
    // its field (typed, or from the clipboard when empty), then "Sync".
    void paste(PeerProcess& installation, const QString& code)
    {
        ASSERT_EQ(click(installation, "sync.paste-code"), ok());
        ASSERT_TRUE(showsSoon(installation, "sync-paste.field"));
        ASSERT_EQ(click(installation, "sync-paste.field"), ok());
        if (code.isEmpty())
            ASSERT_EQ(installation.ask(Json { { "op", "shortcut" }, { "keys", "Ctrl+V" } }), ok());
        else
            ASSERT_EQ(typeText(installation, code), ok());
        shoot("pasted");
        ASSERT_EQ(click(installation, "sync-paste.sync"), ok());
        ASSERT_TRUE(eventually([&] { return !shows(installation, u"sync-paste-sheet"_s); }, kStageWait));
    }

    QString m_first;
    QString m_second;
};

TEST_F(DevicesTogetherWindowsTest, a_pasted_sync_code_brings_each_device_what_the_other_held)
{
    linkedDevices(3, 2);
    if (HasFatalFailure() || IsSkipped())
        return;
    const std::map<std::string, Json> heldByA = LinkedDevicesTest::chatsByAccount(a());
    const std::map<std::string, Json> heldByA2 = LinkedDevicesTest::chatsByAccount(a2());
    // A device of another identity, without a window.
    m_installations.push_back(newInstallation());
    PeerProcess& stranger = peer(2);
    ASSERT_EQ(stranger.start(), ready());
    onboard(stranger);
    openApps();
    if (HasFatalFailure())
        return;

    for (PeerProcess* side : { &a(), &a2() }) {
        openFromBackupHub(*side, "settings-row.DeviceSyncScreen", "device-sync-screen");
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(showsSoon(a2(), ("sync.device." + m_first.toStdString()).c_str())) << "A is A2's linked device";
    shoot("sync-screens");

    ASSERT_EQ(click(a(), "sync.show-code"), ok());
    ASSERT_TRUE(showsSoon(a(), "sync.qr"));
    ASSERT_TRUE(readsSoon(a(), u"Scan this code on your other device"_s, "sync.line"));
    const QString code = qstr(syncStatus(a()).value("code", ""));
    ASSERT_TRUE(code.startsWith(u"velkani-sync:1:"_s)) << code.toStdString();
    EXPECT_TRUE(code.contains(u"10.44.0."_s)) << "the code offers the private addresses: " << code.toStdString();
    shoot("code-shown");

    // Only spaces start nothing.
    paste(a2(), u"   "_s);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(shows(a2(), u"sync.paste-code"_s)) << "A2 still offers the choices";
    EXPECT_EQ(syncStatus(a2()).value("stage", Json()), Json()) << syncStatus(a2()).dump();
    shoot("spaces-pasted");

    // Another identity's code stops A2 with the identity reason; that
    // identity joining A's code leaves A waiting.
    const Json strangerCode = stranger.ask(Json { { "op", "lanListen" } });
    ASSERT_TRUE(strangerCode.contains("code")) << strangerCode.dump();
    paste(a2(), qstr(strangerCode["code"].get<std::string>()));
    ASSERT_FALSE(HasFatalFailure());
    if (!readsSoon(a2(), kNotThisIdentity, "sync.line")) {
        shoot("not-stopped");
        FAIL() << syncStatus(a2()).dump();
    }
    shoot("other-identity");
    EXPECT_EQ(syncStatus(stranger).value("stage", ""), "waiting") << "a failed device does not end the wait";
    ASSERT_EQ(stranger.ask(Json { { "op", "syncCancel" } }), ok());
    ASSERT_EQ(stranger.ask(Json { { "op", "lanJoin" }, { "code", code.toStdString() } }), ok());
    ASSERT_TRUE(eventually([&] { return syncStatus(stranger).value("error", Json()).is_string(); }, kStageWait))
        << syncStatus(stranger).dump();
    EXPECT_EQ(syncStatus(stranger).value("error", ""), "the other device is not this identity, or the code was wrong");
    const Json waiting = syncStatus(a());
    EXPECT_EQ(waiting.value("stage", ""), "waiting") << waiting.dump();
    EXPECT_EQ(waiting.value("error", Json()), Json()) << waiting.dump();
    ASSERT_EQ(click(a2(), "sync.done"), ok());
    ASSERT_TRUE(showsSoon(a2(), "sync.paste-code"));

    // A copies its code; A2 pastes it from the clipboard.
    ASSERT_EQ(click(a(), "sync.copy-code"), ok());
    paste(a2(), QString());
    ASSERT_FALSE(HasFatalFailure());
    for (PeerProcess* side : { &a(), &a2() }) {
        if (!showsSoon(*side, "sync.done")) {
            shoot("not-done");
            FAIL() << syncStatus(a()).dump() << " A2: " << syncStatus(a2()).dump();
        }
    }
    const Json doneA = syncStatus(a());
    const Json doneA2 = syncStatus(a2());
    EXPECT_EQ(doneA.value("stage", ""), "done") << doneA.dump();
    EXPECT_EQ(doneA2.value("stage", ""), "done") << doneA2.dump();
    EXPECT_EQ(doneA.value("takenHere", -1), 20);
    EXPECT_EQ(doneA2.value("takenHere", -1), 30);
    EXPECT_TRUE(textShown(a(), u"Done — 20 new messages here, 30 on your other device."_s, u"sync.line"_s));
    EXPECT_TRUE(textShown(a2(), u"Done — 30 new messages here, 20 on your other device."_s, u"sync.line"_s));
    shoot("synced");

    const std::map<std::string, Json> afterA = storedChats(a());
    const std::map<std::string, Json> afterA2 = storedChats(a2());
    for (const auto* held : { &heldByA, &heldByA2 }) {
        for (const auto& [account, messages] : *held) {
            SCOPED_TRACE(account);
            if (messages.empty())
                continue;
            ASSERT_TRUE(afterA.count(account) && afterA2.count(account));
            EXPECT_EQ(afterA.at(account), messages);
            EXPECT_EQ(afterA2.at(account), messages);
        }
    }
}

TEST_F(DevicesTogetherWindowsTest, the_new_device_gets_the_old_ones_chats_through_the_transfer_screens)
{
    linkedDevices(3, 0);
    if (HasFatalFailure() || IsSkipped())
        return;
    const std::map<std::string, Json> heldByA = LinkedDevicesTest::chatsByAccount(a());
    const size_t messagesOfA = messagesOf(a());
    openApps();
    if (HasFatalFailure())
        return;

    openFromBackupHub(a2(), "settings-row.get-history", "transfer-screen");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(textShown(a2(), u"Get my chats from my old phone"_s, u"transfer-screen"_s));
    const std::string device = "transfer.device." + m_first.toStdString();
    ASSERT_TRUE(showsSoon(a2(), device.c_str()));
    shoot("get-from");
    ASSERT_EQ(click(a2(), device), ok());

    if (!showsSoon(a(), "transfer-invite-sheet")) {
        shoot("no-invite");
        FAIL() << "A showed no invite";
    }
    EXPECT_TRUE(textShown(a(), u"Send my chats?"_s, u"transfer-invite.title"_s));
    shoot("send-my-chats");
    ASSERT_EQ(click(a(), "transfer-invite.accept"), ok());

    static const QRegularExpression done(u"^Done — (\\d+) messages are on this phone now\\.$"_s);
    QRegularExpressionMatch line;
    const bool reached = eventually(
        [&] {
            for (const Json& text :
                a2().ask(Json { { "op", "texts" }, { "name", "transfer.line" } }).value("texts", Json::array())) {
                line = done.match(qstr(text.get<std::string>()));
                if (line.hasMatch())
                    return true;
            }
            return false;
        },
        120s);
    shoot("transferred");
    ASSERT_TRUE(reached) << a2().ask(Json { { "op", "texts" }, { "name", "transfer.line" } }).dump();

    const std::map<std::string, Json> afterA2 = storedChats(a2());
    for (const auto& [account, held] : heldByA) {
        SCOPED_TRACE(account);
        if (held.empty())
            continue;
        ASSERT_TRUE(afterA2.count(account));
        EXPECT_EQ(afterA2.at(account), held);
    }
    EXPECT_EQ(line.captured(1).toULongLong(), messagesOfA) << "every message A holds, the official one's too";
}

} // namespace

} // namespace velkani::test
