// Presence over the local relay: a booted account joined in-process, two
// peers registered there, the real database and sealing. What the relay is
// asked and answers is read from its log of frames; the "pres", "presq" and
// "pres_sync" controls from what the session layer is given to seal.

#include "app/net/relay/relay_channel.h"
#include "app/state/account/account_family.h"
#include "app/state/account/own_devices.h"
#include "app/state/contacts/app_activity.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/relay/relay_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Drives presence end to end: a test calls ContactsFamily, or hands a control to the inbound
// family as if a peer had sent it, then reads what followed from the relay's frame log and the
// controls recorded per recipient. Answers come in their own time, so an expected frame or control
// is waited for, while a check that nothing more was sent mostly follows settle(). Counts run on
// within a test, so a step expects the earlier total plus its own. The application is forced to
// count as active, except where a test hides it, because a hidden one answers no "presq".
class PresenceRoadTest : public SendRoadTest {
protected:
    void SetUp() override
    {
        AppActivity::instance().setOverride(Qt::ApplicationActive);
        SendRoadTest::SetUp();
    }
    void TearDown() override
    {
        // The override sits in a process-wide object, so it is cleared here or the next test would
        // inherit it.
        AppActivity::instance().setOverride(std::nullopt);
        SendRoadTest::TearDown();
    }
    ContactsFamily& contacts() { return state().contacts(); }

    // The payloads of the live frames `event` that went in ("in") or out
    // ("out") since the test began.
    std::vector<Json> frames(const char* dir, const char* event) const
    {
        std::vector<Json> out;
        const auto& log = LocalRelay::get().server->log();
        for (size_t i = m_relayMark; i < log.size(); ++i) {
            const Json& line = log[i];
            if (line["kind"] != "ws_frame" || line["dir"] != dir || line.value("type", "") != "text")
                continue;
            // Parsing with exceptions off turns malformed text into a discarded value, which is no
            // array, so the frame is skipped instead of ending the test.
            const Json frame = Json::parse(line.value("text", std::string()), nullptr, false);
            // Phoenix frames are five-element arrays: join reference, reference, topic, event,
            // payload. The event is therefore at 3 and what is returned at 4.
            if (frame.is_array() && frame.size() == 5 && frame[3] == event)
                out.push_back(frame[4]);
        }
        return out;
    }
    std::vector<Json> presOut(const QString& to) const
    {
        std::vector<Json> out;
        for (const Json& payload : controlsFor(to, "pres"))
            out.push_back(payload["ctl"]);
        return out;
    }
    void presqFrom(const QString& peer)
    {
        await(state().inbound()._applyControl(peer, Json { { "op", "presq" } }, std::nullopt));
    }
    // The relay's answer to this account's own query about `account`.
    Json relayAnswerAbout(const QString& account)
    {
        // Counting first keeps an answer to an earlier query from passing for this one; after a
        // timeout a null Json comes back, which no caller expects.
        const size_t before = frames("out", "presence:state").size();
        state().relay().channel()->queryPresence(account);
        EXPECT_TRUE(waitUntil([&] { return frames("out", "presence:state").size() > before; }));
        const std::vector<Json> answers = frames("out", "presence:state");
        return answers.size() > before ? answers.back() : Json();
    }
};

TEST_F(PresenceRoadTest, the_relay_is_asked_about_the_first_20_chats_or_only_about_the_rows_shown)
{
    QList<Conversation> chats {
        Conversation(Contact(kPeerChat, u"Pat"_s, u"pat"_s, false, m_peer.id), {}),
        Conversation(Contact(kTimedChat, u"Kim"_s, u"kim"_s, false, m_other.id), {}),
        Conversation(Contact(kGroupChat, u"Team"_s, QString()), {}, 0, true,
            Group(u"g1"_s, u"Team"_s, { me(), m_peer.id }, { me() }, 3, me())),
    };
    // The group has no account id and takes no place. Two peers plus 23 made-up accounts make 25
    // candidates; the list stops at 20, so it ends with i = 17 and the last five, 18 to 22, must
    // not be asked about.
    Json first20 = Json::array({ m_peer.id.toStdString(), m_other.id.toStdString() });
    for (int i = 0; i < 23; ++i) {
        const QString account = u"acct%1"_s.arg(qlonglong(i), 8, 10, QChar(u'0'));
        chats.append(Conversation(Contact(u"c3%1"_s.arg(i), u"N"_s, u"n"_s, false, account), {}));
        if (first20.size() < 20)
            first20.push_back(account.toStdString());
    }
    state().setConversations(chats);

    contacts().refreshAllPresence();
    VELKANI_WAIT_EQ(frames("in", "presence:get_many").size(), 1u);
    EXPECT_EQ(frames("in", "presence:get_many")[0], (Json { { "account_ids", first20 } }));
    VELKANI_WAIT_EQ(frames("out", "presence:states").size(), 1u);
    EXPECT_EQ(frames("out", "presence:states")[0]["states"].size(), 20u);
    EXPECT_TRUE(controlsFor(m_peer.id, "presq").empty());

    // Two rows on screen within three minutes: only those, each also asked.
    contacts().presenceRowShown(m_other.id);
    advanceLive(std::chrono::seconds(100));
    contacts().presenceRowShown(m_peer.id);
    contacts().refreshAllPresence();
    const Json two { { "account_ids", { m_peer.id.toStdString(), m_other.id.toStdString() } } };
    VELKANI_WAIT_EQ(frames("in", "presence:get_many").size(), 2u);
    EXPECT_EQ(frames("in", "presence:get_many")[1], two);
    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "presq").size(), 1u);
    VELKANI_WAIT_EQ(controlsFor(m_other.id, "presq").size(), 1u);

    // A "presq" goes at most once a minute; a row shown over three minutes ago counts no more.
    advanceLive(std::chrono::seconds(30));
    // Counted from the showing of m_other, this is second 130. The relay is asked again, but both
    // "presq" went out at 100, only 30 s ago, so none follows.
    contacts().refreshAllPresence();
    advanceLive(std::chrono::seconds(51));
    // Second 181: m_other was shown 181 s ago, past the 180, and drops out. m_peer was shown 81 s
    // ago and got its last "presq" then too, so it stays and is asked again.
    contacts().refreshAllPresence();
    VELKANI_WAIT_EQ(frames("in", "presence:get_many").size(), 4u);
    EXPECT_EQ(frames("in", "presence:get_many")[3], (Json { { "account_ids", { m_peer.id.toStdString() } } }));
    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "presq").size(), 2u);
    settle();
    EXPECT_EQ(controlsFor(m_other.id, "presq").size(), 1u);
}

TEST_F(PresenceRoadTest, a_presq_is_answered_once_in_20_s_and_never_in_the_background_nor_to_a_blocked_contact)
{
    presqFrom(m_peer.id);
    VELKANI_WAIT_EQ(presOut(m_peer.id).size(), 1u);
    const Json answer = presOut(m_peer.id)[0];
    EXPECT_EQ(answer, (Json { { "op", "pres" }, { "on", true }, { "at", m_clock.nowMs() }, { "ls", true } }));
    advanceLive(std::chrono::seconds(19));
    presqFrom(m_peer.id);
    settle();
    EXPECT_EQ(presOut(m_peer.id).size(), 1u);
    // 19 + 1 makes exactly 20 s since the first answer, which is already enough; the unanswered
    // request at 19 did not restart the wait.
    advanceLive(std::chrono::seconds(1));
    presqFrom(m_peer.id);
    VELKANI_WAIT_EQ(presOut(m_peer.id).size(), 2u);

    AppActivity::instance().setOverride(Qt::ApplicationHidden);
    // 30 s clears the 20 s limit, so only the hidden state can explain the missing answer.
    advanceLive(std::chrono::seconds(30));
    presqFrom(m_peer.id);
    AppActivity::instance().setOverride(Qt::ApplicationActive);
    contacts().setBlocked(m_other.id, true);
    presqFrom(m_other.id);
    contacts().refreshPresence(m_other.id);
    settle();
    EXPECT_EQ(presOut(m_peer.id).size(), 2u);
    EXPECT_TRUE(presOut(m_other.id).empty());
    EXPECT_TRUE(controlsFor(m_other.id, "presq").empty());
}

TEST_F(PresenceRoadTest, sharing_online_off_tells_every_announced_contact_and_the_relay_keeps_it_private)
{
    EXPECT_EQ(relayAnswerAbout(me()), (Json { { "account_id", me().toStdString() }, { "online", true } }));
    // These refreshes send each peer a "pres". That makes both of them announced contacts, the
    // ones that must hear when sharing stops.
    contacts().refreshPresence(m_peer.id);
    contacts().refreshPresence(m_other.id);
    VELKANI_WAIT_EQ(presOut(m_peer.id).size(), 1u);
    VELKANI_WAIT_EQ(presOut(m_other.id).size(), 1u);

    contacts().setSharePresence(false);
    VELKANI_WAIT_EQ(presOut(m_peer.id).size(), 2u);
    VELKANI_WAIT_EQ(presOut(m_other.id).size(), 2u);
    // Not sharing the online state shares no last-seen time either.
    EXPECT_EQ(presOut(m_peer.id)[1], (Json { { "op", "pres" }, { "on", false }, { "ls", false } }));
    VELKANI_WAIT_EQ(frames("in", "presence:mode").size(), 1u);
    EXPECT_EQ(frames("in", "presence:mode")[0], (Json { { "private", true } }));
    // null, not false: the relay declines to say, which differs from reporting the account
    // offline.
    EXPECT_EQ(relayAnswerAbout(me()), (Json { { "account_id", me().toStdString() }, { "online", nullptr } }));
    VELKANI_WAIT_EQ(stored(u"velkani.pres_share"_s), u"0"_s);

    // A new connection joins private.
    rejoin();
    std::vector<Json> joins = frames("in", "phx_join");
    // The live channel's joins name the build; the sealed lane joins too.
    std::erase_if(joins, [](const Json& join) { return !join.contains("build"); });
    ASSERT_FALSE(joins.empty());
    EXPECT_EQ(joins.back().value("pres", ""), "private");
    EXPECT_EQ(relayAnswerAbout(me()), (Json { { "account_id", me().toStdString() }, { "online", nullptr } }));
    contacts().setSharePresence(true);
    VELKANI_WAIT_EQ(frames("in", "presence:mode").size(), 2u);
    EXPECT_EQ(relayAnswerAbout(me()), (Json { { "account_id", me().toStdString() }, { "online", true } }));
}

TEST_F(PresenceRoadTest, a_rule_changed_here_reaches_my_other_device_and_one_from_it_tells_no_contact)
{
    addOwnDevice();
    contacts().setPresencePolicy(m_peer.id, 1);
    const qint64 at = m_clock.nowMs();
    VELKANI_WAIT_EQ(controlsFor(me(), "pres_sync").size(), 1u);
    // "p" maps accounts to rule bits, "s" is the switch for the online state and "l" the one for
    // last seen. Both switches stay on; only the rule for m_peer changed.
    EXPECT_EQ(controlsFor(me(), "pres_sync")[0]["ctl"],
        (Json { { "op", "pres_sync" }, { "p", { { m_peer.id.toStdString(), 1 } } }, { "s", true }, { "l", true },
            { "at", at } }));
    // Hidden: the contact hears offline even though it was never told online.
    VELKANI_WAIT_EQ(presOut(m_peer.id).size(), 1u);
    EXPECT_EQ(presOut(m_peer.id)[0], (Json { { "op", "pres" }, { "on", false }, { "ls", false } }));

    // The round sends the settings once per run.
    contacts().refreshAllPresence();
    // One sync from the rule change plus one from the first round makes 2; the second round adds
    // none.
    contacts().refreshAllPresence();
    VELKANI_WAIT_EQ(controlsFor(me(), "pres_sync").size(), 2u);
    settle();
    EXPECT_EQ(controlsFor(me(), "pres_sync").size(), 2u);

    // From my other device: the rules and both switches change, no contact hears of it.
    contacts().refreshPresence(m_other.id);
    // m_other has now been told online, so a rule hiding it would normally bring it an offline
    // notice; that is what must stay away.
    VELKANI_WAIT_EQ(presOut(m_other.id).size(), 1u);
    // at + 1 makes it newer than the local rules, which it replaces as a whole: m_peer is missing
    // from "p", so its bits go from 1 back to 0.
    const Json fromThere { { "op", "pres_sync" }, { "p", { { m_other.id.toStdString(), 3 } } }, { "s", true },
        { "l", false }, { "at", at + 1 } };
    await(state().inbound()._applyControl(me(), fromThere, std::nullopt));
    EXPECT_EQ(contacts()._presBits(m_other.id), 3);
    EXPECT_EQ(contacts()._presBits(m_peer.id), 0);
    EXPECT_FALSE(state().settings().privacy.lastSeenShare);
    // Nothing may leave for m_other, now hidden, for m_peer, now visible again, or for the own
    // device, where an echo could bounce between the two.
    settle();
    EXPECT_EQ(presOut(m_other.id).size(), 1u);
    EXPECT_EQ(presOut(m_peer.id).size(), 1u);
    EXPECT_EQ(controlsFor(me(), "pres_sync").size(), 2u);
}

} // namespace
} // namespace velkani::test
