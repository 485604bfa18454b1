// Presence as the state keeps it from its stored settings (secure store in
// memory, manual clock, no relay): the policy text and its migration, the
// sharing rules, relay times, what a contact's "pres" and the relay's
// answers change of what is shown, the remembered last-seen times and the
// rules that come from the user's other devices.

#include "app/state/contacts/contacts_family.h"
#include "app/state/contacts/presence_rules.h"
#include "tests/state/fresh_log.h"
#include "tests/state/load_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

using Policy = PresenceRules::Policy;

// Checks presence in two layers. The table tests call PresenceRules directly, one row per case of
// decoding, migrating, sharing or reading a time. The fixture tests load a whole state from stored
// settings, feed it a contact's "pres", a relay answer or a "pres_sync" by hand, and read back
// what presenceFor() shows and what was stored. A second load() stands for the next start, so what
// is expected after it must have been written before. The clock is moved by hand, which lets times
// be compared to the millisecond.
TEST(PresenceRulesTable, the_policy_text_keeps_the_low_bits_and_skips_what_it_cannot_read)
{
    struct Row {
        const char* name;
        std::optional<QString> text;
        Policy policy;
        qint64 at;
    };
    // 6 & 3 is 2, so x keeps the last-seen bit; 4 & 3 is 0, and an entry without bits is left out
    // altogether. An object without "p" is read as the plain map, but a "p" of the wrong type
    // yields no rules and still keeps the time 9.
    const Row rows[] = {
        { "bits above the two low ones are dropped", uR"({"p":{"x":6,"y":4},"at":5})"_s, { { u"x"_s, 2 } }, 5 },
        { "a bad entry in the middle keeps the ones after it", uR"({"p":{"a":1,"b":"x","c":2,"d":null},"at":7})"_s,
            { { u"a"_s, 1 }, { u"c"_s, 2 } }, 7 },
        { "earlier builds' plain map reads at time 0", uR"({"a":1,"b":3,"bad":"x"})"_s,
            { { u"a"_s, 1 }, { u"b"_s, 3 } }, 0 },
        { "a time that is no number is 0", uR"({"p":{"a":3},"at":"soon"})"_s, { { u"a"_s, 3 } }, 0 },
        { "no object under p", uR"({"p":[1],"at":9})"_s, {}, 9 },
        { "not JSON", u"{"_s, {}, 0 },
        { "a list", u"[1]"_s, {}, 0 },
        { "empty", QString(), {}, 0 },
        { "absent", std::nullopt, {}, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto [policy, at] = PresenceRules::decodePolicy(row.text);
        EXPECT_EQ(policy, row.policy);
        EXPECT_EQ(at, row.at);
    }
    const Policy policy { { u"a"_s, 1 }, { u"b"_s, 2 } };
    EXPECT_EQ(PresenceRules::decodePolicy(PresenceRules::encodePolicy(policy, 42)), std::make_pair(policy, qint64(42)));
}

TEST(PresenceRulesTable, the_older_hidden_list_hides_each_id_read_before_an_unreadable_one)
{
    struct Row {
        const char* name;
        std::optional<QString> text;
        Policy policy;
    };
    // Each id gets bits 1. Unlike the policy text, where a bad entry alone is skipped, reading
    // ends at the first one that is no string: "b" after 5 is lost.
    const Row rows[] = {
        { "two ids", uR"(["a","b"])"_s, { { u"a"_s, 1 }, { u"b"_s, 1 } } },
        { "stops at a number", uR"(["a",5,"b"])"_s, { { u"a"_s, 1 } } },
        { "empty list", u"[]"_s, {} },
        { "no list", uR"({"a":1})"_s, {} },
        { "not JSON", u"[\"a\""_s, {} },
        { "absent", std::nullopt, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PresenceRules::migrateHidden(row.text), row.policy);
    }
}

TEST(PresenceRulesTable, each_bit_blocks_and_requests_decide_what_is_shared)
{
    struct Row {
        const char* name;
        int bits;
        bool blocked, request, shareOnline, shareLastSeen;
        bool online, lastSeen;
    };
    // The last seen depends on the online state: with online sharing off it stays hidden even
    // though its own switch is on. So bits 3 give the same result as 1.
    const Row rows[] = {
        { "no bits", 0, false, false, true, true, true, true },
        { "bit 1 hides both", 1, false, false, true, true, false, false },
        { "bit 2 hides the last seen only", 2, false, false, true, true, true, false },
        { "both bits", 3, false, false, true, true, false, false },
        { "blocked", 0, true, false, true, true, false, false },
        { "a pending request", 0, false, true, true, true, false, false },
        { "online not shared at all", 0, false, false, false, true, false, false },
        { "last seen not shared at all", 0, false, false, true, false, true, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PresenceRules::sharesOnline(row.bits, row.blocked, row.request, row.shareOnline), row.online);
        EXPECT_EQ(PresenceRules::sharesLastSeen(row.bits, row.blocked, row.request, row.shareOnline, row.shareLastSeen),
            row.lastSeen);
        // Looks at the bits alone, so the blocked and the requesting contact, both with bits 0,
        // count as not hidden here although nothing is shared with them.
        EXPECT_EQ(PresenceRules::onlineHidden(row.bits), (row.bits & 1) != 0);
    }
}

TEST(PresenceRulesTable, relay_times_read_numbers_and_iso_texts_in_utc_unless_zoned)
{
    // The same instant as 2023-11-14T22:13:20.123Z. The zoned rows come back to it: 23:13:20 less
    // one hour, 17:13:20 plus five. The real ends in .9, so rounding would give 124 instead of
    // 123.
    constexpr qint64 kAt = 1'700'000'000'123;
    struct Row {
        const char* name;
        Json value;
        std::optional<qint64> ms;
    };
    const Row rows[] = {
        { "milliseconds", kAt, kAt },
        { "a real is cut to whole milliseconds", 1'700'000'000'123.9, kAt },
        { "UTC", "2023-11-14T22:13:20.123Z", kAt },
        { "no zone reads as UTC", "2023-11-14T22:13:20.123", kAt },
        { "an offset with a colon", "2023-11-14T23:13:20.123+01:00", kAt },
        { "an offset without one", "2023-11-14T17:13:20.123-0500", kAt },
        { "empty", "", std::nullopt },
        { "unreadable", "soon", std::nullopt },
        { "a boolean", true, std::nullopt },
        { "null", nullptr, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PresenceRules::relayAtMs(row.value), row.ms);
    }
}

class PresenceStateTest : public LoadTest {
protected:
    static inline const QString kPeer = u"a1b2c3d4e5f6"_s;

    void SetUp() override
    {
        LoadTest::SetUp();
        startWithFreshLog(m_clock, m_mark);
    }
    ContactsFamily& contacts() { return m_state->contacts(); }
    qint64 now() const { return m_clock.nowMs(); }
    void pres(const Json& data, std::optional<qint64> relayAt = std::nullopt)
    {
        contacts()._onPresCtl(kPeer, data, relayAt);
    }
    void relaySays(const Json& online)
    {
        contacts()._handlePresence(Json { { "account_id", kPeer.toStdString() }, { "online", online } });
    }
    std::optional<PresenceInfo> shown() { return contacts().presenceFor(kPeer); }

    ManualClock m_clock;
};

TEST_F(PresenceStateTest, the_older_hidden_list_is_migrated_once_with_the_time_of_now)
{
    put(u"velkani.pres_hidden"_s, uR"(["a","b"])"_s);
    load();
    EXPECT_EQ(contacts().presencePolicy().policy(), (Policy { { u"a"_s, 1 }, { u"b"_s, 1 } }));
    EXPECT_EQ(contacts().presencePolicy().policyTime(), now());
    VELKANI_WAIT_TRUE(stored(u"velkani.pres_policy"_s).has_value());
    EXPECT_EQ(PresenceRules::decodePolicy(stored(u"velkani.pres_policy"_s)).second, now());
    EXPECT_EQ(logged(u"trust"_s, u"pres_policy_migrated"), std::vector<std::string> { R"({"n":2})" });
    // Rules that hide someone are enough for this, with the sharing switch untouched; the empty
    // list in the next test leaves it false.
    EXPECT_TRUE(contacts().presPrivate());

    // Once saved in the new form, the older list is not read again.
    m_clock.advance(std::chrono::seconds(5));
    load();
    // The stored time is 5 s old. A second migration would have dated the rules now and logged
    // another line.
    EXPECT_EQ(contacts().presencePolicy().policyTime(), now() - 5000);
    EXPECT_EQ(logged(u"trust"_s, u"pres_policy_migrated").size(), 1u);
}

TEST_F(PresenceStateTest, an_empty_older_list_saves_nothing_and_leaves_the_time_at_0)
{
    put(u"velkani.pres_hidden"_s, u"[]"_s);
    load();
    // Lets a queued write run first; otherwise the missing key would prove nothing.
    drainEvents();
    EXPECT_TRUE(contacts().presencePolicy().policy().empty());
    EXPECT_EQ(contacts().presencePolicy().policyTime(), 0);
    EXPECT_EQ(stored(u"velkani.pres_policy"_s), std::nullopt);
    EXPECT_FALSE(contacts().presPrivate());
}

TEST_F(PresenceStateTest, a_contacts_pres_changes_what_is_shown_only_when_fresh_and_in_order)
{
    load();
    // Older than the limit: a direct, timed peer, nothing shown.
    pres(Json { { "on", true }, { "at", now() - 101'000 }, { "ls", true } });
    // The control is too old to show anything, yet it still tells two things about the contact:
    // that it sends its presence itself and that it gives times.
    EXPECT_TRUE(contacts().presence().isDirect(kPeer));
    EXPECT_FALSE(contacts().presence().isSilent(kPeer));
    EXPECT_EQ(shown(), std::nullopt);

    pres(Json { { "on", false }, { "at", now() - 10'000 }, { "ls", true } });
    EXPECT_EQ(shown(), (PresenceInfo { false, now() - 10'000 }));
    // Older than the last applied: ignored.
    pres(Json { { "on", true }, { "at", now() - 20'000 }, { "ls", true } });
    EXPECT_EQ(shown(), (PresenceInfo { false, now() - 10'000 }));

    // An "at" after the relay's time is dated at the relay's time.
    pres(Json { { "on", false }, { "at", now() }, { "ls", true } }, now() - 4'000);
    // The earlier of the two times counts, and 4 s ago is later than the 10 s ago last applied, so
    // the control is in order.
    EXPECT_EQ(shown(), (PresenceInfo { false, now() - 4'000 }));
    // One from the future is dated now.
    m_clock.advance(std::chrono::seconds(1));
    pres(Json { { "on", false }, { "at", now() + 60'000 }, { "ls", true } });
    EXPECT_EQ(shown(), (PresenceInfo { false, now() }));

    // Without a time it is a silent peer, dated at the relay's time; online
    // keeps the last-seen time of a contact that shares it.
    m_clock.advance(std::chrono::seconds(1));
    pres(Json { { "on", true }, { "ls", true } }, now() - 500);
    EXPECT_TRUE(contacts().presence().isSilent(kPeer));
    // The relay's time, 500 ms ago, is not what is shown. The time is that of the offline before
    // it, which the clock has since left one second behind, hence 1'000.
    EXPECT_EQ(shown(), (PresenceInfo { true, now() - 1'000 }));
}

TEST_F(PresenceStateTest, a_contacts_offline_with_a_time_outranks_the_relay_and_last_seen_off_forgets_it)
{
    load();
    relaySays(true);
    EXPECT_EQ(shown(), (PresenceInfo { true, std::nullopt }));
    pres(Json { { "on", false }, { "at", now() - 1'000 }, { "ls", true } });
    EXPECT_EQ(shown(), (PresenceInfo { false, now() - 1'000 }));
    relaySays(true);
    EXPECT_EQ(shown(), (PresenceInfo { false, now() - 1'000 }));
    // A private account's answer changes nothing.
    relaySays(nullptr);
    EXPECT_EQ(shown(), (PresenceInfo { false, now() - 1'000 }));

    // Remembered, written 3 s after the last change.
    EXPECT_EQ(stored(u"velkani.peer_last_seen"_s), std::nullopt);
    m_clock.advance(std::chrono::milliseconds(2'999));
    drainEvents();
    EXPECT_EQ(stored(u"velkani.peer_last_seen"_s), std::nullopt);
    m_clock.advance(std::chrono::milliseconds(1));
    VELKANI_WAIT_TRUE(stored(u"velkani.peer_last_seen"_s).has_value());
    // Dated 1 s back when it arrived, plus the 2'999 and 1 ms that have passed since: 4'000.
    const qint64 seen = now() - 4'000;
    EXPECT_EQ(stored(u"velkani.peer_last_seen"_s), qstr(Json { { kPeer.toStdString(), seen } }.dump()));

    // It comes back at start as an offline entry with that time.
    load();
    EXPECT_EQ(shown(), (PresenceInfo { false, seen }));

    // "ls" false forgets the time, shown and remembered.
    pres(Json { { "on", false }, { "ls", false } });
    EXPECT_EQ(shown(), (PresenceInfo { false, std::nullopt }));
    m_clock.advance(std::chrono::seconds(3));
    // The write is delayed by 3 s again, and removing the last entry leaves an empty map, not a
    // missing key.
    VELKANI_WAIT_EQ(stored(u"velkani.peer_last_seen"_s), u"{}"_s);
}

TEST_F(PresenceStateTest, a_relay_online_goes_stale_and_offline_takes_the_online_time_for_a_sharer)
{
    load();
    pres(Json { { "on", true }, { "at", now() }, { "ls", true } });
    const qint64 onlineAt = now();
    m_clock.advance(std::chrono::milliseconds(100'001));
    // Stale: offline, with the time it was last known online.
    EXPECT_EQ(shown(), (PresenceInfo { false, onlineAt }));
    relaySays(true);
    EXPECT_EQ(shown(), (PresenceInfo { true, std::nullopt }));
    m_clock.advance(std::chrono::seconds(5));
    relaySays(false);
    // The relay's answer carries no time here, so the last seen is when it last said online, 5 s
    // ago. It is given because the contact allowed it with "ls" true at the start.
    EXPECT_EQ(shown(), (PresenceInfo { false, now() - 5'000 }));
    // Going to the background writes the remembered times at once.
    m_state->onAppPaused();
    // The clock has not moved since the change, so the 3 s delay cannot have caused this write.
    VELKANI_WAIT_EQ(stored(u"velkani.peer_last_seen"_s), qstr(Json { { kPeer.toStdString(), now() - 5'000 } }.dump()));
}

TEST_F(PresenceStateTest, rules_from_another_device_apply_only_when_newer_and_tell_no_contact)
{
    load();
    contacts().setPresencePolicy(kPeer, 2);
    const qint64 at = contacts().presencePolicy().policyTime();
    ASSERT_EQ(at, now());
    // Same time as the local rules but different content: only a strictly newer one may win, so
    // neither the rules nor the switches change.
    const Json equal { { "op", "pres_sync" }, { "p", { { "x", 1 } } }, { "s", false }, { "l", false }, { "at", at } };
    contacts()._applyPresSync(equal);
    EXPECT_EQ(contacts()._presBits(kPeer), 2);
    EXPECT_TRUE(m_state->settings().privacy.presShare);

    Json newer = equal;
    newer["at"] = at + 1;
    // 5 & 3 is 1 and stays; 4 & 3 is 0 and is dropped. The incoming rules replace the local ones,
    // so kPeer loses its 2 and the log counts one rule.
    newer["p"] = Json { { "x", 5 }, { "y", 4 } };
    contacts()._applyPresSync(newer);
    EXPECT_EQ(contacts().presencePolicy().policy(), (Policy { { u"x"_s, 1 } }));
    EXPECT_EQ(contacts().presencePolicy().policyTime(), at + 1);
    EXPECT_FALSE(m_state->settings().privacy.presShare);
    EXPECT_FALSE(m_state->settings().privacy.lastSeenShare);
    EXPECT_EQ(logged(u"trust"_s, u"pres_sync_in"), std::vector<std::string> { R"({"n":1})" });
    // The switches and the rules are stored under three keys, so each is waited for before the
    // restart below.
    VELKANI_WAIT_EQ(stored(u"velkani.pres_share"_s), u"0"_s);
    VELKANI_WAIT_EQ(stored(u"velkani.ls_share"_s), u"0"_s);
    VELKANI_WAIT_TRUE(PresenceRules::decodePolicy(stored(u"velkani.pres_policy"_s)).second == at + 1);
    // What the next start reads.
    load();
    EXPECT_EQ(contacts()._presBits(u"x"_s), 1);
    // kPeer has no rule left; it is the stored online switch, now off, that keeps the answer at
    // no.
    EXPECT_FALSE(contacts().sharesOnlineWith(kPeer));
}

} // namespace
} // namespace velkani::test
