// The mesh legs over the fakes on the manual clock: the repair ladder of a
// leg that never connects, early and failing candidates, the liveness of
// silent members, the fall-back of a leg whose media encryption cannot
// start, and the call statistics.

#include "tests/calls/support/group_engine_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

using GroupCallLegsTest = GroupEngineTest;

std::vector<Json> steps(const GroupMember& member)
{
    return member.logged(u"leg_repair"_s);
}

Json step(const char* name, int attempt)
{
    return { { "step", name }, { "attempt", attempt } };
}

// The number goes into both the foundation and the port, so each candidate can be told apart:
// candidate(2) starts with "candidate:2 " and has port 40002.
Json candidate(int n)
{
    return { { "candidate",
                 "candidate:" + std::to_string(n) + " 1 udp 1 127.0.0.1 " + std::to_string(40000 + n) + " typ host" },
        { "sdpMid", "0" }, { "sdpMLineIndex", 0 } };
}

// The answer arrives but the connection never comes up, so the leg goes through each step of the
// ladder: one ICE restart, four rebuilds, then giving up.
TEST_F(GroupCallLegsTest, the_offerer_climbs_the_repair_ladder_and_gives_up_then_liveness_ends_the_call)
{
    ASSERT_TRUE(await(engine().start(kGid, false)));
    const QString cid = *engine().cid();
    // Taken just before the join that makes the leg, so the logged times below read as the leg's
    // age.
    const qint64 t0 = clock.nowMs();
    from(u"m1"_s, signal("join", { { "jn", nonceAt(t0) } }, cid));
    ASSERT_EQ(bridge.sentBy(u"me"_s, u"offer"_s).size(), 1u);
    from(u"m1"_s, signal("answer", { { "to", "me" }, { "sdp", sdp("answer") }, { "sn", nonceAt(t0) } }, cid));
    ASSERT_TRUE(engine().legs().at(u"m1"_s)->remoteSet);

    // One second past the last step, which falls at 95 s.
    pass(96s);
    EXPECT_EQ(steps(*me),
        (std::vector<Json> { step("iceRestart", 0), step("rebuild", 1), step("rebuild", 2), step("rebuild", 3),
            step("rebuild", 4), step("giveUp", 5) }));
    // The first step comes after 15 s, and the gaps then grow by 4 s each time: 8, 12, 16, 20 and
    // 24 s.
    EXPECT_EQ(
        me->loggedAt(u"leg_repair"_s, t0), (std::vector<qint64> { 15'000, 23'000, 35'000, 51'000, 71'000, 95'000 }));
    EXPECT_EQ(me->logged(u"ice_restart_out"_s).size(), 1u);
    // The first offer is at index 0, so index 1 is the one sent by the ICE restart.
    EXPECT_TRUE(bridge.sentBy(u"me"_s, u"offer"_s).at(1).value("restart", false));
    // One fresh offer per rebuild, each on a new connection.
    EXPECT_EQ(bridge.sentBy(u"me"_s, u"offer"_s).size(), 6u);
    // Five connections stand against six offers, because the ICE restart offers again on the first
    // connection and only the four rebuilds make new ones.
    EXPECT_EQ(me->connections().size(), 5u);
    EXPECT_FALSE(engine().legs().contains(u"m1"_s));
    // Giving up drops the leg but not the member, so the call goes on until the member is pruned.
    EXPECT_TRUE(engine().active());

    // Given up and silent: 30 s later the member is pruned, and alone I leave.
    pass(30s);
    EXPECT_EQ(me->logged(u"peer_pruned"_s), (std::vector<Json> { { { "left", 1 } } }));
    EXPECT_EQ(me->logged(u"auto_leave_alone"_s).at(0).at("why"), "peer_gone");
    EXPECT_EQ(engine().phase(), GroupCallPhase::idle);
    EXPECT_EQ(engine().takeEndNotice(), u"Everyone left the call"_s);
}

// My offer has already been answered here, so the member's offer crosses nothing: it is neither
// glare nor a reason to build a new leg.
TEST_F(GroupCallLegsTest, an_offer_on_a_leg_that_has_its_connection_is_answered_on_that_leg)
{
    ASSERT_TRUE(await(engine().start(kGid, false)));
    const QString cid = *engine().cid();
    const qint64 t0 = clock.nowMs();
    from(u"m1"_s, signal("join", { { "jn", nonceAt(t0) } }, cid));
    from(u"m1"_s, signal("answer", { { "to", "me" }, { "sdp", sdp("answer") }, { "sn", nonceAt(t0) } }, cid));
    const auto leg = engine().legs().at(u"m1"_s);
    ASSERT_TRUE(leg && leg->pc);

    // The member offers again on the same connection, as a share does.
    from(u"m1"_s, signal("offer", { { "to", "me" }, { "sdp", sdp("offer") }, { "sn", nonceAt(t0) } }, cid));
    EXPECT_EQ(bridge.sentBy(u"me"_s, u"answer"_s).size(), 1u);
    EXPECT_EQ(engine().legs().at(u"m1"_s), leg);
    // Neither the answer nor the offer carried "mk", so the leg has no media encryption.
    EXPECT_FALSE(engine().mediaSealed());
}

// The ladder has the same times on the answering side, but each step before giving up is only a
// wait, as new offers are left to the offerer.
TEST_F(GroupCallLegsTest, the_answerer_only_waits_while_its_member_keeps_signalling)
{
    from(u"m1"_s, signal("invite", { { "jn", nonceAt(clock.nowMs()) } }));
    ASSERT_TRUE(await(engine().join(kGid)));
    const qint64 t0 = clock.nowMs();
    from(u"m1"_s,
        signal("offer",
            { { "to", "me" }, { "sdp", sdp("offer") }, { "fresh", true }, { "jn", myNonce() },
                { "sn", nonceAt(t0) } }));
    ASSERT_EQ(bridge.sentBy(u"me"_s, u"answer"_s).size(), 1u);
    // Twenty rounds of 5 s make 100 s, enough to pass the last step at 95 s. The mute signal in
    // each round keeps m1 from falling silent for the 30 s that would get it pruned.
    for (int i = 0; i < 20; ++i) {
        pass(5s);
        from(u"m1"_s, signal("gmute", { { "on", false } }));
    }
    EXPECT_EQ(steps(*me),
        (std::vector<Json> {
            step("wait", 0), step("wait", 1), step("wait", 2), step("wait", 3), step("wait", 4), step("giveUp", 5) }));
    EXPECT_EQ(
        me->loggedAt(u"leg_repair"_s, t0), (std::vector<qint64> { 15'000, 23'000, 35'000, 51'000, 71'000, 95'000 }));
    EXPECT_TRUE(bridge.sentBy(u"me"_s, u"offer"_s).empty());
    // Its leg is gone, but a member that keeps signalling stays.
    EXPECT_TRUE(engine().infoFor(kGid)->members.contains(u"m1"_s));
    EXPECT_TRUE(me->logged(u"peer_pruned"_s).empty());
    EXPECT_TRUE(engine().active());
}

// Both legs fail alike, so only the signalling tells the two members apart.
TEST_F(GroupCallLegsTest, a_failed_leg_stays_while_its_member_signals_and_a_silent_one_is_pruned)
{
    ASSERT_TRUE(await(engine().start(kGid, false)));
    const QString cid = *engine().cid();
    for (const char* member : { "m1", "m2" })
        from(QString::fromLatin1(member), signal("join", { { "jn", nonceAt(clock.nowMs()) } }, cid));
    pcOf(u"m1"_s)->scriptState(PeerConnectionState::failed);
    pcOf(u"m2"_s)->scriptState(PeerConnectionState::failed);
    drainEvents();
    // The loop covers 40 s, past the 30 s of silence that remove m2, while m1 is heard every 5 s.
    for (int i = 0; i < 8; ++i) {
        pass(5s);
        from(u"m1"_s, signal("gmute", { { "on", true } }, cid));
    }
    // Two are left, m1 and me.
    EXPECT_EQ(me->logged(u"peer_pruned"_s), (std::vector<Json> { { { "left", 2 } } }));
    EXPECT_FALSE(engine().infoFor(kGid)->members.contains(u"m2"_s));
    EXPECT_TRUE(engine().infoFor(kGid)->members.contains(u"m1"_s));
    EXPECT_TRUE(engine().mutedPeers().contains(u"m1"_s));
    // Signals of a pruned member no longer reach its leg.
    from(u"m2"_s, signal("ice", { { "to", "me" }, { "cands", Json::array({ candidate(1) }) } }, cid));
    // Early candidates from a sender not yet known do make a leg, as another test shows, so this
    // checks that a pruned member does not come back that way.
    EXPECT_FALSE(engine().legs().contains(u"m2"_s));

    pass(120s);
    EXPECT_EQ(me->logged(u"peer_pruned"_s).back(), (Json { { "left", 1 } }));
    EXPECT_EQ(me->logged(u"auto_leave_alone"_s).at(0).at("why"), "peer_gone");
    EXPECT_EQ(engine().phase(), GroupCallPhase::idle);
}

// Two lists are at work: pendingCands holds candidates that arrive before there is a connection,
// and retryCands holds those that the connection refused.
TEST_F(GroupCallLegsTest, early_candidates_wait_for_the_offer_and_failing_ones_keep_the_newest_32)
{
    from(u"m1"_s, signal("invite", { { "jn", nonceAt(clock.nowMs()) } }));
    ASSERT_TRUE(await(engine().join(kGid)));
    // The entry that is no candidate is skipped without losing the ones on either side of it.
    from(u"m1"_s, signal("ice", { { "to", "me" }, { "cands", Json::array({ candidate(1), "junk", candidate(2) }) } }));
    ASSERT_TRUE(engine().legs().contains(u"m1"_s));
    // The leg exists only to hold the candidates; its connection is made when the offer arrives.
    EXPECT_FALSE(engine().legs().at(u"m1"_s)->pc);
    EXPECT_EQ(engine().legs().at(u"m1"_s)->pendingCands.size(), 2u);

    from(u"m1"_s, signal("offer", { { "to", "me" }, { "sdp", sdp("offer") }, { "fresh", true }, { "jn", myNonce() } }));
    const std::shared_ptr<FakePeerConnection> pc = pcOf(u"m1"_s);
    ASSERT_TRUE(pc);
    ASSERT_EQ(pc->addedCandidates.size(), 2u);
    // The space after the number matters, as without it "candidate:1" would match candidate:10 as
    // well.
    EXPECT_TRUE(pc->addedCandidates.at(0).candidate.startsWith(u"candidate:1 "_s));
    EXPECT_TRUE(pc->addedCandidates.at(1).candidate.startsWith(u"candidate:2 "_s));
    EXPECT_EQ(pc->addedCandidates.at(1).sdpMLineIndex, 0);
    EXPECT_TRUE(engine().legs().at(u"m1"_s)->pendingCands.empty());

    // From here on each candidate is refused, so the batch below ends up in the list for another
    // try.
    pc->refuseCandidate = [](const IceCandidate&) { return true; };
    Json batch = Json::array();
    for (int n = 0; n < 33; ++n)
        batch.push_back(candidate(100 + n));
    from(u"m1"_s, signal("ice", { { "to", "me" }, { "cands", batch } }));
    // The batch runs from 100 to 132, which is 33 candidates for 32 places, so the oldest, 100, is
    // dropped and 101 comes first.
    const std::vector<Json>& kept = engine().legs().at(u"m1"_s)->retryCands;
    ASSERT_EQ(kept.size(), 32u);
    EXPECT_EQ(kept.front(), candidate(101));
    EXPECT_EQ(kept.back(), candidate(132));
}

// Encryption is settled leg by leg: the offer carries a key in "mk", the answer accepts it with
// true, and a failure on one leg leaves the other encrypted.
TEST_F(GroupCallLegsTest, an_offerer_whose_encryption_cannot_start_turns_that_leg_plain_and_tells_its_member)
{
    engine().mediaE2eeAllowed = [] { return true; };
    ASSERT_TRUE(await(engine().start(kGid, false)));
    const QString cid = *engine().cid();
    for (const char* member : { "m1", "m2" })
        from(QString::fromLatin1(member), signal("join", { { "jn", nonceAt(clock.nowMs()) } }, cid));
    for (const Json& offer : bridge.sentBy(u"me"_s, u"offer"_s))
        EXPECT_TRUE(MediaE2ee::decodeKey(offer.at("mk")).has_value());

    from(u"m1"_s, signal("answer", { { "to", "me" }, { "sdp", sdp("answer") }, { "mk", true } }, cid));
    EXPECT_TRUE(engine().legs().at(u"m1"_s)->e2ee);
    // One encrypted leg is not enough, as m2 has not answered yet and the call counts as sealed
    // only when every leg is.
    EXPECT_FALSE(engine().mediaSealed());
    // Set only after m1's leg is encrypted, so the failure strikes m2's leg alone.
    me->fakes->fakeCryptors.failKeyProvider = true;
    from(u"m2"_s, signal("answer", { { "to", "me" }, { "sdp", sdp("answer") }, { "mk", true } }, cid));
    EXPECT_EQ(bridge.sentBy(u"me"_s, u"mk_off"_s),
        (std::vector<Json> { { { "kind", "mk_off" }, { "gid", kGid }, { "cid", cid }, { "to", "m2" } } }));
    EXPECT_TRUE(engine().legs().at(u"m2"_s)->e2eeOff);
    EXPECT_FALSE(engine().legs().at(u"m2"_s)->e2ee);
    // The answer is still applied although encryption failed, so the leg carries on in plain form.
    EXPECT_TRUE(engine().legs().at(u"m2"_s)->remoteSet);
    EXPECT_EQ(me->logged(u"gcall_media_e2ee_fail"_s).size(), 1u);
    EXPECT_FALSE(engine().mediaSealed());

    // Without that leg every leg is sealed.
    from(u"m2"_s, signal("leave", Json::object(), cid));
    EXPECT_TRUE(engine().mediaSealed());
}

// A call left before its first sample writes no summary. The second call then takes three samples,
// at 15, 30 and 45 s, the first of them without any leg.
TEST_F(GroupCallLegsTest, every_15_s_a_sample_sums_the_legs_and_the_summary_follows_only_samples)
{
    ASSERT_TRUE(await(engine().start(kGid, true)));
    await(engine().leave());
    EXPECT_TRUE(me->logged(u"mesh_summary"_s).empty());

    ASSERT_TRUE(await(engine().start(kGid, true)));
    pass(15s);
    EXPECT_EQ(me->logged(u"mesh_sample"_s).back(),
        (Json { { "legs", 0 }, { "up", 0 }, { "rtt_max_ms", 0 }, { "loss_max_pct", "0.0" }, { "out_kbps", 0 },
            { "in_kbps", 0 }, { "video", true } }));

    from(u"m1"_s, signal("join", { { "jn", nonceAt(clock.nowMs()) } }, *engine().cid()));
    const std::shared_ptr<FakePeerConnection> pc = pcOf(u"m1"_s);
    ASSERT_TRUE(pc);
    pc->scriptState(PeerConnectionState::connected);
    // Only the nominated pair may count: its 0.0424 s gives 42 ms, while the waiting pair's 9 s
    // would win the maximum if it were read. Loss is 5 lost out of 5 + 95 packets, or 5.0 percent.
    const auto script = [&pc](Json sent, Json received) {
        pc->scriptedStats = {
            StatsReport {
                u"p"_s, u"candidate-pair"_s, { { "nominated", "true" }, { "currentRoundTripTime", 0.0424 } } },
            StatsReport { u"q"_s, u"candidate-pair"_s, { { "state", "waiting" }, { "currentRoundTripTime", 9 } } },
            StatsReport { u"o"_s, u"outbound-rtp"_s, { { "bytesSent", sent } } },
            StatsReport { u"i"_s, u"inbound-rtp"_s,
                { { "bytesReceived", received }, { "packetsLost", 5 }, { "packetsReceived", 95 } } },
        };
    };
    // The byte count is given as text here and as a number in the next script, so both forms have
    // to be read.
    script("150000", 0);
    pass(15s);
    script(337'500, 93'750);
    pass(15s);
    const std::vector<Json> samples = me->logged(u"mesh_sample"_s);
    ASSERT_EQ(samples.size(), 3u);
    // The rates are 0 although 150000 bytes were sent, because a rate needs an earlier reading of
    // the same leg to compare with.
    EXPECT_EQ(samples.at(1),
        (Json { { "legs", 1 }, { "up", 1 }, { "rtt_max_ms", 42 }, { "loss_max_pct", "5.0" }, { "out_kbps", 0 },
            { "in_kbps", 0 }, { "video", true } }));
    // 337500 - 150000 = 187500 bytes in 15 s, times 8, is 100 kbit/s. In the other direction,
    // 93750 bytes make 50 kbit/s.
    EXPECT_EQ(samples.at(2).at("out_kbps"), 100);
    EXPECT_EQ(samples.at(2).at("in_kbps"), 50);
    await(engine().leave());
    // The sample without legs counts among the three, while the other figures are the highest seen
    // in any sample.
    EXPECT_EQ(me->logged(u"mesh_summary"_s),
        (std::vector<Json> { { { "samples", 3 }, { "peak_legs", 1 }, { "worst_rtt_ms", 42 },
            { "worst_loss_pct", "5.0" }, { "video", true } } }));
}

} // namespace
} // namespace velkani::test
