// A group video call of three installations in real windows, over the
// local relay and the real media engine with test sources, each on a sound
// server of its own: A starts it from the group's header and its call page
// opens; B and C join from the chat's call bar. Every page reads the head
// count and the sealing, and draws three tiles with names and dots. B
// shares its screen: on A, B's tile takes the stage by itself with "Full
// screen" and the chip names B; the full stage hides the header, shows the
// chrome for 4 s on a tap, and Alt+Left leaves it. A asks to record: B and
// C answer the consent card, A's recorder (the host's, on A's sound server)
// runs and every chip says who records. Minimised, A's pill reads the call
// and opens the page again. A's End leaves the call, then the page goes.
// Beside it, C's installation without the post-quantum library: every
// page's header drops " · post-quantum" once the legs are sealed.

#include "tests/e2e/windows_fixture.h"
#include "tests/support/sound_server.h"

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr int kWindowWidth = 640;
constexpr int kMembers = 3;
constexpr char kScreen[] = "gcall.screen";

class GroupCallWindowsTest : public WindowsTest {
protected:
    void SetUp() override
    {
        // The peer programs take the test's environment: media from test
        // sources, no public STUN.
        qputenv("VELKANI_MEDIA_SOURCES", "test");
        qputenv("VELKANI_CALL_FALLBACK_STUN", "");
        startWindows(kMembers, kWindowWidth);
        if (HasFatalFailure() || IsSkipped())
            return;
        const Json created = peer(0).ask(Json { { "op", "group" }, { "name", "Trio" },
            { "members", Json::array({ account(1).toStdString(), account(2).toStdString() }) } });
        ASSERT_TRUE(created.contains("group")) << created.dump();
        m_gid = created["group"].get<std::string>();
        m_chat = groupChat(qstr(m_gid));
        for (int member : { 1, 2 }) {
            ASSERT_TRUE(eventually([&] { return !ask(peer(member), "conversation", m_chat).contains("error"); }))
                << "member " << member << " never took up the group";
        }
        for (int member = 0; member < kMembers; ++member) {
            openWindow(member, m_chat);
            if (HasFatalFailure())
                return;
        }
    }
    // Each installation plays to a null sink of its own sound server; the
    // member at m_classical (if any) runs without the post-quantum library.
    std::unique_ptr<Installation> newInstallation() override
    {
        auto& sound = m_sound.emplace_back(std::make_unique<SoundServer>());
        EXPECT_TRUE(sound->start(u"load-module module-null-sink sink_name=speaker\n"_s)) << "pulseaudio did not start";
        const bool classical = int(m_sound.size()) - 1 == m_classical;
        return std::make_unique<Installation>(classical ? PqLibrary::missing : PqLibrary::present);
    }

    static QStringList textsOf(PeerProcess& program, const char* under)
    {
        QStringList out;
        for (const Json& text : program.ask(Json { { "op", "texts" }, { "name", under } }).value("texts", Json()))
            out.append(qstr(text.get<std::string>()));
        return out;
    }
    static bool showsText(PeerProcess& program, const QString& text)
    {
        return textsOf(program, kScreen).contains(text);
    }
    static QString textEnding(PeerProcess& program, const QString& ending)
    {
        for (const QString& text : textsOf(program, kScreen))
            if (text.endsWith(ending))
                return text;
        return {};
    }
    // What a member's call holds when a check fails: the head count, each
    // leg's state and drawn frames, the own camera's frames, and the
    // newest call lines of its log.
    std::string callReport(int member)
    {
        std::string report = "member " + std::to_string(member) + " shows "
            + textsOf(peer(member), kScreen).join(u" | "_s).toStdString() + "\n  call "
            + peer(member).ask(Json { { "op", "groupCallState" } }).dump() + "\n";
        for (int other = 0; other < kMembers; ++other) {
            const QString tile = u"gcall.tile."_s + (other == member ? u"self"_s : account(other));
            report += "  picture of " + std::to_string(other) + " "
                + peer(member).ask(Json { { "op", "picture" }, { "name", tile.toStdString() } }).dump() + "\n";
        }
        report += "  log (newest last):\n";
        const QStringList lines = qstr(peer(member).ask(Json { { "op", "log" } }).value("log", "")).split(u'\n');
        QStringList calls;
        for (const QString& line : lines)
            if (line.contains(u"[gcall]") || line.contains(u"[error]"))
                calls.append(line);
        for (const QString& line : calls.mid(std::max<qsizetype>(0, calls.size() - 40)))
            report += "    " + line.toStdString() + "\n";
        return report;
    }
    bool showsSoon(int member, const QString& name, std::chrono::seconds wait = kStageWait)
    {
        return eventually([&] { return shows(peer(member), name); }, wait);
    }

    std::string m_gid;
    Json m_chat;
    std::vector<std::unique_ptr<SoundServer>> m_sound;
    int m_classical = -1;
};

// C's installation has no post-quantum library, so its sessions with A and
// B are classical.
class GroupCallClassicalMemberTest : public GroupCallWindowsTest {
protected:
    GroupCallClassicalMemberTest() { m_classical = 2; }
};

TEST_F(GroupCallWindowsTest,
    three_members_see_each_other_a_share_takes_the_stage_a_recording_runs_by_consent_and_end_leaves)
{
    if (HasFatalFailure() || IsSkipped())
        return;
    ASSERT_EQ(click(peer(0), "chat-call-video"), ok());
    ASSERT_TRUE(showsSoon(0, QString::fromLatin1(kScreen))) << "A's call page never opened";
    for (int member : { 1, 2 }) {
        ASSERT_TRUE(showsSoon(member, u"group-call-join"_s, 60s)) << "member " << member << " saw no call bar";
        ASSERT_EQ(click(peer(member), "group-call-join"), ok());
        ASSERT_TRUE(showsSoon(member, QString::fromLatin1(kScreen))) << "member " << member << "'s page never opened";
    }
    const QString sealed = u"3 in the call · end-to-end encrypted · post-quantum"_s;
    for (int member = 0; member < kMembers; ++member) {
        EXPECT_TRUE(eventually([&] { return showsText(peer(member), sealed); }, 90s)) << callReport(member);
        EXPECT_TRUE(shows(peer(member), u"gcall.tile.self"_s));
        for (int other = 0; other < kMembers; ++other) {
            if (other != member) {
                EXPECT_TRUE(shows(peer(member), u"gcall.tile."_s + account(other)))
                    << "member " << member << " draws no tile of " << other;
            }
        }
        EXPECT_TRUE(showsText(peer(member), u"::Trio"_s));
    }
    // Every tile draws its camera live: the others' through their legs, the own one from this device.
    std::set<int> drawnOff;
    for (int member = 0; member < kMembers; ++member) {
        for (int other = 0; other < kMembers; ++other) {
            const QString tile = u"gcall.tile."_s + (other == member ? u"self"_s : account(other));
            const bool live = drawsMovingBall(peer(member), tile);
            EXPECT_TRUE(live) << "member " << member << "'s tile of " << other << " draws no live video";
            if (!live)
                drawnOff.insert(member);
        }
    }
    for (int member : drawnOff)
        ADD_FAILURE() << callReport(member);
    shoot("in-the-call");
    ASSERT_FALSE(HasFailure());

    ASSERT_EQ(click(peer(1), "gcall.share"), ok());
    ASSERT_TRUE(showsSoon(0, u"gcall.pinned-tile"_s, 60s)) << "B's share never took A's stage";
    const QString chip = textEnding(peer(0), u" is sharing their screen"_s);
    EXPECT_FALSE(chip.isEmpty()) << textsOf(peer(0), kScreen).join(u" | "_s).toStdString();
    EXPECT_TRUE(shows(peer(0), u"gcall.tile-full-screen"_s, u"gcall.pinned-tile"_s));
    EXPECT_TRUE(shows(peer(0), u"gcall.strip"_s));
    EXPECT_TRUE(drawsLitPicture(peer(0), u"gcall.tile-picture"_s, u"gcall.pinned-tile"_s))
        << "B's shared screen is not drawn";
    shoot("b-shares");

    ASSERT_EQ(click(peer(0), "gcall.tile-full-screen"), ok());
    ASSERT_TRUE(showsSoon(0, u"gcall.leave-full-screen"_s));
    EXPECT_FALSE(shows(peer(0), u"gcall.header"_s));
    EXPECT_FALSE(shows(peer(0), u"gcall.controls"_s));
    shoot("full-stage");
    ASSERT_EQ(click(peer(0), "gcall.stage-box"), ok());
    EXPECT_TRUE(showsSoon(0, u"gcall.controls"_s, 3s)) << "a tap shows the chrome";
    shoot("full-stage-chrome");
    EXPECT_TRUE(eventually([&] { return !shows(peer(0), u"gcall.controls"_s); }, 8s)) << "the chrome hides again";
    ASSERT_TRUE(activated(peer(0)));
    ASSERT_EQ(press(peer(0), "Alt+Left"), ok());
    EXPECT_TRUE(showsSoon(0, u"gcall.header"_s)) << "back leaves the full stage";
    EXPECT_TRUE(shows(peer(0), QString::fromLatin1(kScreen))) << "and keeps the page";

    ASSERT_EQ(click(peer(0), "gcall.record"), ok());
    for (int member : { 1, 2 }) {
        ASSERT_TRUE(showsSoon(member, u"gc-rec-accept"_s)) << "member " << member << " was never asked to record";
        EXPECT_FALSE(textEnding(peer(member), u" wants to record this call"_s).isEmpty())
            << textsOf(peer(member), kScreen).join(u" | "_s).toStdString();
        EXPECT_TRUE(shows(peer(member), u"gc-rec-reject"_s));
    }
    shoot("asked-to-record");
    for (int member : { 1, 2 })
        ASSERT_EQ(click(peer(member), "gc-rec-accept"), ok());
    EXPECT_TRUE(eventually([&] { return showsText(peer(0), u"Recording — everyone on this call agreed"_s); }, 30s))
        << textsOf(peer(0), kScreen).join(u" | "_s).toStdString();
    for (int member : { 1, 2 }) {
        EXPECT_TRUE(eventually([&] { return !textEnding(peer(member), u" is recording this call"_s).isEmpty(); }, 30s))
            << "member " << member << ": " << textsOf(peer(member), kScreen).join(u" | "_s).toStdString();
        EXPECT_TRUE(shows(peer(member), u"gcall.chip-stop"_s)) << "member " << member << " has no Stop";
    }
    shoot("recording");

    ASSERT_EQ(click(peer(0), "gcall-minimize"), ok());
    ASSERT_TRUE(showsSoon(0, u"gcall-pill"_s)) << "A's pill never showed";
    EXPECT_FALSE(shows(peer(0), QString::fromLatin1(kScreen)));
    EXPECT_TRUE(textsOf(peer(0), "gcall-pill").contains(u"::Trio · 3 in the call"_s))
        << textsOf(peer(0), "gcall-pill").join(u" | "_s).toStdString();
    shoot("pill");
    ASSERT_EQ(click(peer(0), "gcall-pill"), ok());
    ASSERT_TRUE(showsSoon(0, QString::fromLatin1(kScreen))) << "the pill did not open the page again";
    EXPECT_FALSE(shows(peer(0), u"gcall-pill"_s));

    ASSERT_EQ(click(peer(0), "gcall.end"), ok());
    EXPECT_TRUE(eventually([&] { return !shows(peer(0), QString::fromLatin1(kScreen)); }, 30s))
        << "A's page stayed after End";
    for (int member : { 1, 2 })
        EXPECT_TRUE(eventually([&] { return !shows(peer(member), u"gcall.tile."_s + account(0)); }, 30s))
            << "member " << member << " still draws A";
    shoot("a-left");
}

TEST_F(GroupCallClassicalMemberTest, a_member_without_post_quantum_sessions_takes_post_quantum_off_every_header)
{
    if (HasFatalFailure() || IsSkipped())
        return;
    ASSERT_EQ(click(peer(0), "chat-call-audio"), ok());
    ASSERT_TRUE(showsSoon(0, QString::fromLatin1(kScreen))) << "A's call page never opened";
    for (int member : { 1, 2 }) {
        ASSERT_TRUE(showsSoon(member, u"group-call-join"_s, 60s)) << "member " << member << " saw no call bar";
        ASSERT_EQ(click(peer(member), "group-call-join"), ok());
        ASSERT_TRUE(showsSoon(member, QString::fromLatin1(kScreen))) << "member " << member << "'s page never opened";
    }
    // Once every leg is up and sealed, only the sessions keep the mark off.
    const auto allSealed = [&](int member) {
        const Json call = peer(member).ask(Json { { "op", "groupCallState" } });
        const Json legs = call.value("legs", Json::array());
        return call.value("sealed", false) && legs.size() == kMembers - 1
            && std::all_of(legs.begin(), legs.end(), [](const Json& leg) { return leg.value("connected", false); });
    };
    const QString encrypted = u"3 in the call · end-to-end encrypted"_s;
    for (int member = 0; member < kMembers; ++member) {
        ASSERT_TRUE(eventually([&] { return allSealed(member); }, 90s))
            << "member " << member << ": " << peer(member).ask(Json { { "op", "groupCallState" } }).dump();
        EXPECT_TRUE(eventually([&] { return showsText(peer(member), encrypted); }))
            << "member " << member << ": " << textsOf(peer(member), kScreen).join(u" | "_s).toStdString();
        EXPECT_FALSE(showsText(peer(member), encrypted + u" · post-quantum"_s)) << "member " << member;
    }
    shoot("classical-member");
    ASSERT_EQ(click(peer(0), "gcall.end"), ok());
    EXPECT_TRUE(eventually([&] { return !shows(peer(0), QString::fromLatin1(kScreen)); }, 30s))
        << "A's page stayed after End";
}

} // namespace
} // namespace velkani::test
