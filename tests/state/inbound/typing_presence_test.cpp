// Typing indicators and presence announcements out, on the manual clock
// over the conversations the state holds.

#include "app/state/contacts/presence_out.h"
#include "app/state/send/typing_out.h"
#include "tests/state/controls_fixture.h"
#include "tests/state/fresh_log.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {
namespace {

using test::kAna;
using test::kBo;
using test::kChat;
using test::kGroupChat;
using test::kMe;

// Both senders under test write to m_sent through recording ports, and the permissions they ask
// for are plain members that a test can change between two calls.
class TypingPresenceTest : public test::ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        test::startWithFreshLog(m_clock, m_mark);
    }
    // Each call gives a sender with a throttle state of its own. Its ports capture the fixture, so
    // it must not outlive the test.
    TypingOut typing()
    {
        return TypingOut(TypingOutPorts {
            .blocked = [this](const QString& peer) { return m_blocked.contains(peer); },
            .isRequest = [this](const QString& peer) { return m_requests.contains(peer); },
            .hasChannel = [] { return true; },
            .sealedPeer = [this](const QString& peer) { return m_sealed.contains(peer); },
            .ownAccount = [] { return std::optional(kMe); },
            .sendEphemeral = [this](Conversation to, Json ctl) -> QCoro::Task<> {
                m_sent.append(to.contact().id() + u' ' + qstr(ctl.dump()));
                co_return;
            },
            .relayTyping = [this](const QString& peer,
                               bool on) { m_sent.append(u"relay:"_s + peer + (on ? u":start"_s : u":stop"_s)); },
        });
    }
    PresenceOut presence()
    {
        return PresenceOut(PresenceOutPorts {
            .blocked = [this](const QString& account) { return m_blocked.contains(account); },
            .hasChannel = [] { return true; },
            .connected = [this](const QString& account) -> std::optional<Conversation> {
                // Ana is the one account with a conversation here; announcements to any other have
                // nowhere to go.
                if (account == kAna)
                    return chat(kChat);
                return std::nullopt;
            },
            .sharesOnlineWith = [this](const QString&) { return m_sharesOnline; },
            .sharesLastSeenWith = [this](const QString&) { return m_sharesLastSeen; },
            .sendControl = [this](Conversation to, Json ctl, bool ephemeral) -> QCoro::Task<> {
                // The word "ephemeral" is recorded between contact id and JSON, so an exact
                // comparison also checks how the message was sent.
                m_sent.append(to.contact().id() + (ephemeral ? u" ephemeral "_s : u" "_s) + qstr(ctl.dump()));
                co_return;
            },
        });
    }
    // The size includes the own account: 17 means kMe and sixteen others.
    void setGroupSize(qsizetype size)
    {
        QStringList members { kMe };
        for (qsizetype i = 1; i < size; ++i)
            members.append(u"m%1-000001"_s.arg(i));
        chat(kGroupChat).group()->setMembers(members);
    }

    QSet<QString> m_blocked;
    QSet<QString> m_requests;
    QSet<QString> m_sealed { kAna };
    bool m_sharesOnline = true;
    bool m_sharesLastSeen = true;
    QStringList m_sent;
};

// Comparing whole strings fixes the order of the JSON members as well, "op" before "on".
const QString kOn = kChat + uR"( {"op":"typing","on":true})"_s;
const QString kOff = kChat + uR"( {"op":"typing","on":false})"_s;

TEST_F(TypingPresenceTest, a_sealed_peer_gets_on_once_in_4_s_and_off_at_once)
{
    TypingOut out = typing();
    out.send(chat(kChat), true);
    // One millisecond inside the window that began with the first "on", so the next "on" is
    // dropped.
    m_clock.advance(3999ms);
    out.send(chat(kChat), true);
    out.send(chat(kChat), false);
    // "Off" is not throttled: the repeated one goes out too.
    out.send(chat(kChat), false);
    // Exactly 4000 ms after the first "on", so another may go. Had the dropped one at 3999
    // restarted the window, this one would be dropped as well.
    m_clock.advance(1ms);
    out.send(chat(kChat), true);
    EXPECT_EQ(m_sent, (QStringList { kOn, kOff, kOff, kOn }));
}

TEST_F(TypingPresenceTest, a_peer_without_sealed_delivery_gets_the_relay_s_typing_event_unthrottled)
{
    m_sealed.clear();
    TypingOut out = typing();
    out.send(chat(kChat), true);
    // No time has passed, yet the second start goes out: the 4 s limit applies to the sealed
    // route, not to this one.
    out.send(chat(kChat), true);
    out.send(chat(kChat), false);
    EXPECT_EQ(m_sent,
        (QStringList {
            u"relay:"_s + kAna + u":start"_s, u"relay:"_s + kAna + u":start"_s, u"relay:"_s + kAna + u":stop"_s }));
}

TEST_F(TypingPresenceTest, a_request_or_a_blocked_peer_gets_no_typing)
{
    TypingOut out = typing();
    m_requests.insert(kAna);
    out.send(chat(kChat), true);
    m_requests.clear();
    m_blocked.insert(kAna);
    // A blocked peer is not sent the "off" either, although "off" escapes the throttle.
    out.send(chat(kChat), false);
    EXPECT_TRUE(m_sent.isEmpty());
}

TEST_F(TypingPresenceTest, a_group_of_16_gets_on_only_and_throttled_a_group_of_17_nothing)
{
    const QString groupOn = kGroupChat + uR"( {"op":"typing","on":true})"_s;
    for (const auto& [size, expected] :
        { std::pair { qsizetype(17), QStringList {} }, { qsizetype(16), QStringList { groupOn } } }) {
        SCOPED_TRACE(size);
        m_sent.clear();
        // Longer than the throttle window, so the previous size cannot affect this one.
        m_clock.advance(10s);
        setGroupSize(size);
        TypingOut out = typing();
        out.send(chat(kGroupChat), true);
        // Groups are sent no "off". With 16 members the first "on" goes, this is dropped, and the
        // "on" a second later falls within the window, which leaves one entry.
        out.send(chat(kGroupChat), false);
        m_clock.advance(1s);
        out.send(chat(kGroupChat), true);
        EXPECT_EQ(m_sent, expected);
    }
    // Not a member, or the group ended: nothing.
    m_sent.clear();
    m_clock.advance(10s);
    TypingOut out = typing();
    // The group still has 16 members with kMe among them, so being ended is the only thing that
    // stops this send.
    chat(kGroupChat).group()->setEnded(true);
    out.send(chat(kGroupChat), true);
    chat(kGroupChat).group()->setEnded(false);
    // The group is live and small again, but kMe is not in it.
    chat(kGroupChat).group()->setMembers({ kAna, kBo });
    out.send(chat(kGroupChat), true);
    EXPECT_TRUE(m_sent.isEmpty());
}

TEST_F(TypingPresenceTest, online_to_an_allowed_contact_is_ephemeral_with_its_members_in_order)
{
    PresenceOut out = presence();
    // The clock is not advanced in this test, so the same value is expected as "at" in the last
    // check too.
    const qint64 now = m_clock.nowMs();
    out.announce(kAna, true);
    EXPECT_EQ(m_sent,
        QStringList {
            kChat + uR"( ephemeral {"op":"pres","on":true,"at":)"_s + QString::number(now) + u",\"ls\":true}"_s });
    EXPECT_TRUE(out.toldOnline().contains(kAna));

    // Offline goes to a told contact once, not ephemeral; without last-seen sharing no "at".
    m_sent.clear();
    m_sharesLastSeen = false;
    out.announce(kAna, false);
    // The first "off" removed Ana from the told contacts, so this one finds nobody to tell.
    out.announce(kAna, false);
    EXPECT_EQ(m_sent, QStringList { kChat + uR"( {"op":"pres","on":false,"ls":false})"_s });
    EXPECT_FALSE(out.toldOnline().contains(kAna));

    // Forced, it goes to a contact never told online, with "at" when last seen is shared.
    m_sent.clear();
    m_sharesLastSeen = true;
    // The third argument forces the announcement: Ana is no longer among the told contacts, and
    // without it nothing would go.
    out.announce(kAna, false, true);
    EXPECT_EQ(m_sent,
        QStringList { kChat + uR"( {"op":"pres","on":false,"at":)"_s + QString::number(now) + u",\"ls\":true}"_s });
}

TEST_F(TypingPresenceTest, presence_goes_nowhere_without_sharing_a_conversation_or_to_a_blocked_contact)
{
    PresenceOut out = presence();
    m_sharesOnline = false;
    out.announce(kAna, true);
    EXPECT_TRUE(out.toldOnline().isEmpty());
    // Ana was not told she is online, so an unforced "off" has nothing to take back.
    out.announce(kAna, false);
    m_sharesOnline = true;
    // Bo has no conversation, and forcing does not make up for that.
    out.announce(kBo, true, true);
    out.announce(kBo, false, true);
    m_blocked.insert(kAna);
    out.announce(kAna, true);
    // Forcing does not get past a block.
    out.announce(kAna, false, true);
    EXPECT_TRUE(m_sent.isEmpty());
    // Being told online is recorded for announcements that went out, not for refused ones.
    EXPECT_TRUE(out.toldOnline().isEmpty());
}

} // namespace
} // namespace velkani
