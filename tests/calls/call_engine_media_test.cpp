// The media path of one-to-one calls over the media engine's fakes:
// candidate batches, parking and draining, the connect time-out, failed
// connections, the call clock and call media encryption.

#include "app/calls/call_ids.h"
#include "tests/calls/support/call_engine_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// Takes two call engines, alice's on a and bob's on b, through the media side of a call and checks
// what they send, log and hand to their fake peer connections. place(), answer() and connect()
// bring a call from ringing to active in that order, and activeCall() bundles the three.
// Candidates are either emitted on a fake connection, to test sending, or put in with receive(),
// to test arrival. Time limits are probed by stepping advance() to just before the limit and then
// up to it or past it. Sent signals are read back from net, the engines' decisions from each
// device's log.
class CallEngineMedia : public CallEngineFixture {
protected:
    CallDevice& a = net.add(u"alice"_s, u"a"_s);
    CallDevice& b = net.add(u"bob"_s, u"b1"_s);

    // The number goes into both the foundation and the end of the address, since arg() fills both
    // %1 marks: candidate(12) starts with "candidate:12" and has the address 10.0.0.12. Tests can
    // so tell candidates apart and pick one by its address.
    static Json candidate(int n)
    {
        return Json { { "candidate", u"candidate:%1 1 udp 2122260223 10.0.0.%1 5000 typ host"_s.arg(n) },
            { "sdpMid", "0" }, { "sdpMLineIndex", 0 } };
    }
    static QStringList texts(const std::vector<IceCandidate>& candidates)
    {
        QStringList out;
        for (const IceCandidate& each : candidates)
            out.append(each.candidate);
        return out;
    }
    // Gives the same list from wire JSON, so that sent and added candidates can be compared in
    // order; at() throws on an entry without "candidate".
    static QStringList texts(const Json& candidates)
    {
        QStringList out;
        for (const Json& each : candidates)
            out.append(qstr(each.at("candidate")));
        return out;
    }
    // A failed assertion returns only from this helper; the calling test runs on.
    void activeCall()
    {
        place(a, u"bob"_s);
        answer(b);
        connect(a, b);
        ASSERT_EQ(a.engine->phase(), CallPhase::active);
        ASSERT_EQ(b.engine->phase(), CallPhase::active);
    }
};

} // namespace

TEST_F(CallEngineMedia, local_candidates_leave_in_batches_and_wait_for_the_offer_to_apply)
{
    place(a, u"bob"_s);
    QStringList gathered;
    // Ten candidates 24 ms apart take 240 ms, with nothing sent yet; the 10 ms below make it 250
    // ms, and one batch holds them all. The window must run from the first candidate: restarted by
    // the tenth, emitted at 216 ms, it would still be open.
    for (int i = 1; i <= 10; ++i) {
        const Json c = candidate(i);
        gathered.append(qstr(c.at("candidate")));
        Q_EMIT a.pc()->iceCandidate(IceCandidate { qstr(c.at("candidate")), u"0"_s, 0 });
        advance(24ms);
    }
    EXPECT_TRUE(net.sentBy(u"a"_s, u"ice_batch"_s).empty());
    advance(10ms);
    const std::vector<Json> batches = net.sentBy(u"a"_s, u"ice_batch"_s);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(texts(batches.front().at("cands")), gathered);
    // While bob rings there is no answer yet whose id the caller could name; bob's own batch
    // further down must carry the id of his answer.
    EXPECT_FALSE(batches.front().contains("aid"));
    EXPECT_EQ(a.logged(u"cand_out"_s).at(0).at("typ"), "host");
    EXPECT_EQ(a.logged(u"cand_out"_s).at(0).at("fam"), "v4");

    // Bob still rings: the candidates wait and go in right after the offer.
    ASSERT_EQ(b.engine->phase(), CallPhase::incoming);
    answer(b);
    EXPECT_EQ(texts(b.pc()->addedCandidates), gathered);

    // Once the offer is applied a refused candidate is skipped, not fatal.
    b.pc()->refuseCandidate = [](const IceCandidate& c) { return c.candidate.contains(u"10.0.0.12 "_s); };
    // Of the four entries the string is no candidate and number 12 is refused, so 11 and 13 alone
    // join the ten added before; mid(10) skips those ten.
    receive(b, u"alice"_s,
        signalOf(u"ice_batch"_s, b.engine->session()->callId,
            { { "cands", Json::array({ candidate(11), candidate(12), "not a map", candidate(13) }) } }));
    EXPECT_EQ(texts(b.pc()->addedCandidates).mid(10),
        (QStringList { qstr(candidate(11).at("candidate")), qstr(candidate(13).at("candidate")) }));
    // For a relay candidate the log also keeps the address, as "srv_ip". The 250 ms below complete
    // the batch window on bob's side.
    Q_EMIT b.pc()->iceCandidate(IceCandidate { u"candidate:9 1 udp 1 203.0.113.5 3478 typ relay"_s, u"0"_s, 0 });
    advance(250ms);
    const Json bobBatch = net.sentBy(u"b1"_s, u"ice_batch"_s).at(0);
    EXPECT_EQ(bobBatch.at("aid"), net.sentBy(u"b1"_s, u"answer"_s).at(0).at("aid"));
    EXPECT_EQ(b.logged(u"cand_out"_s).back().at("srv_ip"), "203.0.113.5");
}

TEST_F(CallEngineMedia, candidates_arriving_while_the_offer_applies_wait_and_drain_in_order)
{
    place(a, u"bob"_s);
    const QString callId = b.engine->session()->callId;
    receive(b, u"alice"_s, signalOf(u"ice"_s, callId, { { "cand", candidate(1) } }));
    // Setting the remote description now takes 500 ms, which opens a gap between the creation of
    // the connection and the moment it can take candidates.
    b.fakes->applyDelay = 500ms;
    auto answering = b.engine->accept();
    // The connection exists but its remote description is still being set.
    ASSERT_TRUE(b.pc());
    EXPECT_TRUE(b.pc()->addedCandidates.empty());
    // These two arrive inside the gap and must queue behind candidate 1, which came while the call
    // was still ringing.
    receive(
        b, u"alice"_s, signalOf(u"ice_batch"_s, callId, { { "cands", Json::array({ candidate(2), candidate(3) }) } }));
    EXPECT_TRUE(b.pc()->addedCandidates.empty());
    advance(500ms);
    EXPECT_EQ(texts(b.pc()->addedCandidates),
        (QStringList { qstr(candidate(1).at("candidate")), qstr(candidate(2).at("candidate")),
            qstr(candidate(3).at("candidate")) }));
    EXPECT_EQ(net.sentBy(u"b1"_s, u"answer"_s).size(), 1u);
}

TEST_F(CallEngineMedia, candidates_before_the_offer_are_parked_within_bounds)
{
    const QString early = newCallId();
    Json many = Json::array();
    for (int i = 1; i <= 70; ++i)
        many.push_back(candidate(i));
    receive(b, u"alice"_s, signalOf(u"ice"_s, early, { { "cand", candidate(100) } }));
    // Candidate 100 and this batch of 70 make 71 for one call id, against a limit of 64: 100 and 1
    // to 63 stay, 64 to 70 are dropped. Overflow costs the latest arrivals, not the earliest.
    receive(b, u"alice"_s, signalOf(u"ice_batch"_s, early, { { "cands", many } }));
    EXPECT_EQ(b.logged(u"ice_early"_s).back().at("n"), 64);

    // Seven more call ids fill the parking; a ninth is turned away.
    for (int i = 0; i < 8; ++i)
        receive(b, u"alice"_s, signalOf(u"ice"_s, newCallId(), { { "cand", candidate(1) } }));
    // The first id logged two entries, one for each of its signals; of the eight new ids seven
    // logged one each.
    EXPECT_EQ(b.logged(u"ice_early"_s).size(), 2u + 7u);

    receive(b, u"alice"_s, offerFrom(early, { { "ts", nowS() } }));
    EXPECT_EQ(b.logged(u"ice_early_applied"_s).back().at("n"), 64);
    answer(b);
    ASSERT_EQ(b.pc()->addedCandidates.size(), 64u);
    EXPECT_EQ(b.pc()->addedCandidates.front().candidate, qstr(candidate(100).at("candidate")));
    EXPECT_EQ(b.pc()->addedCandidates.front().sdpMLineIndex, 0);
    EXPECT_EQ(b.pc()->addedCandidates.back().candidate, qstr(candidate(63).at("candidate")));
    b.engine->hangUp();
    // More than a minute passes, so the ids parked above are too old to matter in the next part.
    advance(61s);

    // Parked candidates older than a minute are gone; an end drops them too.
    const QString stale = newCallId();
    const QString ended = newCallId();
    receive(b, u"alice"_s, signalOf(u"ice"_s, stale, { { "cand", candidate(1) } }));
    receive(b, u"alice"_s, signalOf(u"ice"_s, ended, { { "cand", candidate(2) } }));
    advance(30s);
    receive(b, u"alice"_s, signalOf(u"end"_s, ended, { { "reason", "hangup" } }));
    advance(31s);
    // This is 61 s after the stale id was parked; its offer still rings but finds no candidates to
    // apply.
    receive(b, u"alice"_s, signalOf(u"ice"_s, newCallId(), { { "cand", candidate(3) } }));
    receive(b, u"alice"_s, offerFrom(stale));
    EXPECT_EQ(b.logged(u"ice_early_applied"_s).back().at("n"), 0);
    // b is ringing for the stale id here, and a new offer from the same peer would otherwise
    // replace that ring. The end received earlier makes this id over, and that rule wins.
    receive(b, u"alice"_s, offerFrom(ended));
    EXPECT_EQ(b.dropped.back(), std::make_pair(u"over"_s, ended));
}

TEST_F(CallEngineMedia, the_clock_starts_on_media_up_or_inbound_audio)
{
    activeCall();
    // The callee announces its media once and starts its clock on sending; the caller starts on
    // receipt, hence the two different reasons in the logs.
    ASSERT_EQ(net.sentBy(u"b1"_s, u"media_up"_s).size(), 1u);
    EXPECT_EQ(net.sentBy(u"b1"_s, u"media_up"_s).at(0).at("aid"), net.sentBy(u"b1"_s, u"answer"_s).at(0).at("aid"));
    EXPECT_EQ(b.logged(u"clock_start"_s).at(0).at("why"), "media_up_sent");
    EXPECT_EQ(a.logged(u"clock_start"_s).at(0).at("why"), "media_up");
    advance(7s);
    a.engine->hangUp();
    settle();
    EXPECT_EQ(a.recorded.at(0).seconds, 7);
    // The side that hangs up a connected call is idle at once, while a failed call first stays in
    // the ended phase.
    EXPECT_EQ(a.engine->phase(), CallPhase::idle) << "hanging up a connected call";
    advance(3s);

    struct Row {
        const char* name;
        std::vector<StatsReport> stats;
        bool starts;
    };
    const auto inbound = [](Json values) { return StatsReport { u"in"_s, u"inbound-rtp"_s, std::move(values) }; };
    // A packet count may be a number or numeric text, and the media type may stand under "kind" or
    // "mediaType". Video, outbound reports and a count that does not parse leave the clock
    // stopped.
    const Row rows[] = {
        { "audio packets", { inbound({ { "kind", "audio" }, { "packetsReceived", 5 } }) }, true },
        { "packets as text under mediaType", { inbound({ { "mediaType", "audio" }, { "packetsReceived", "7" } }) },
            true },
        { "video only", { inbound({ { "kind", "video" }, { "packetsReceived", 900 } }) }, false },
        { "unparsable text", { inbound({ { "kind", "audio" }, { "packetsReceived", "many" } }) }, false },
        { "outbound only",
            { StatsReport { u"out"_s, u"outbound-rtp"_s, Json { { "kind", "audio" }, { "packetsSent", 50 } } } },
            false },
        { "no reports", {}, false },
    };
    // With "media_up" lost on the way, the statistics are what is left to start the caller's
    // clock.
    net.passes = [](const SentSignal& s) { return s.signal.value("kind", "") != "media_up"; };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The checks below count log entries for one row, so those of the rows before must go.
        a.log.clear();
        place(a, u"bob"_s);
        answer(b);
        a.pc()->scriptedStats = row.stats;
        connect(a, b);
        advance(1s);
        if (row.starts) {
            EXPECT_EQ(a.logged(u"clock_start"_s).at(0).at("why"), "stats");
        } else {
            EXPECT_TRUE(a.logged(u"clock_start"_s).empty());
            // Together with the second above this makes 29 s without a note; one more second
            // reaches the 30 s limit. The note does not end the call, whose clock stays at zero.
            advance(28s);
            EXPECT_TRUE(a.logged(u"clock_no_inbound_audio"_s).empty());
            advance(1s);
            EXPECT_EQ(a.logged(u"clock_no_inbound_audio"_s).size(), 1u);
            EXPECT_EQ(a.engine->session()->clock.elapsedMs(clock.nowMs()), 0);
            EXPECT_FALSE(a.engine->session()->connectedAt);
        }
        b.engine->hangUp();
        settle();
        advance(3s);
    }
}

TEST_F(CallEngineMedia, no_connection_after_the_answer_fails_both_sides)
{
    place(a, u"bob"_s);
    answer(b);
    advance(29s);
    EXPECT_EQ(a.engine->phase(), CallPhase::connecting);
    advance(1s);
    // Both sides reach the 30 s limit and report the failure themselves, so each must show its own
    // log entry and its own "end".
    for (CallDevice* side : { &a, &b }) {
        SCOPED_TRACE(side->name.toStdString());
        EXPECT_EQ(side->logged(u"connect_timeout"_s).size(), 1u);
        EXPECT_EQ(side->engine->endReason(), CallEndReason::failed);
        EXPECT_EQ(side->engine->phase(), CallPhase::ended);
        EXPECT_EQ(net.sentBy(side->name, u"end"_s).at(0).at("reason"), "failed");
    }
}

TEST_F(CallEngineMedia, a_failed_connection_ends_at_once_unless_the_peer_can_restart)
{
    // A peer whose answer says nothing of restarts.
    place(a, u"bob"_s);
    const QString callId = a.engine->session()->callId;
    // The answer is written by hand in bob's name because one from b's engine would allow
    // restarts, and the failure below would then not end the call at once.
    receive(a, u"bob"_s,
        signalOf(
            u"answer"_s, callId, { { "sdp", { { "type", "answer" }, { "sdp", "v=0" } } }, { "aid", "1a2b3c4d" } }));
    a.pc()->scriptState(PeerConnectionState::connected);
    ASSERT_EQ(a.engine->phase(), CallPhase::active);
    a.pc()->scriptState(PeerConnectionState::failed);
    EXPECT_EQ(a.engine->phase(), CallPhase::ended);
    EXPECT_EQ(a.engine->endReason(), CallEndReason::failed);
    EXPECT_EQ(a.logged(u"pc_failed"_s).size(), 1u);
    EXPECT_EQ(net.sentBy(u"a"_s, u"end"_s).back().at("reason"), "failed");
    // a is still in the ended phase; after these three seconds activeCall() can place a new call
    // from it.
    advance(3s);

    // Between two engines the call waits for the connection to come back.
    activeCall();
    b.pc()->scriptState(PeerConnectionState::failed);
    EXPECT_EQ(b.logged(u"pc_failed_live"_s).size(), 1u);
    EXPECT_EQ(b.engine->phase(), CallPhase::active);
    EXPECT_TRUE(b.engine->session()->reconnecting);
    advance(5s);
    b.pc()->scriptState(PeerConnectionState::connected);
    EXPECT_FALSE(b.engine->session()->reconnecting);
    // This second drop is not repaired, so after 20 s b gives the call up.
    b.pc()->scriptState(PeerConnectionState::disconnected);
    advance(20s);
    EXPECT_EQ(b.engine->endReason(), CallEndReason::failed);
    // Only b's connection was made to fail; a ends with "hangup", not with a failure of its own.
    EXPECT_EQ(a.engine->endReason(), CallEndReason::hangup);
}

TEST_F(CallEngineMedia, media_encryption_runs_only_where_both_sides_allow_it)
{
    a.engine->mediaE2eeAllowed = [] { return true; };
    b.engine->mediaE2eeAllowed = [] { return false; };
    activeCall();
    ASSERT_TRUE(net.sentBy(u"a"_s, u"offer"_s).at(0).contains("mk"));
    EXPECT_FALSE(net.sentBy(u"b1"_s, u"answer"_s).at(0).contains("mk"));
    // Encryption never began, so there is nothing to switch off or to announce. For the same
    // reason e2eeOff stays false below: it marks a switch-off during the call, not a call that was
    // never encrypted.
    EXPECT_TRUE(net.sentBy(u"a"_s, u"mk_off"_s).empty());
    EXPECT_TRUE(net.sentBy(u"b1"_s, u"mk_off"_s).empty());
    for (CallDevice* side : { &a, &b }) {
        EXPECT_FALSE(side->engine->session()->e2eeOn);
        EXPECT_FALSE(side->engine->session()->e2eeOff);
        EXPECT_TRUE(side->fakes->fakeCryptors.cryptors.empty());
    }
    for (const LoggedEvent& event : a.log)
        EXPECT_EQ(
            event.data.dump().find(net.sentBy(u"a"_s, u"offer"_s).at(0).at("mk").get<std::string>()), std::string::npos)
            << "the media key reached the log";
}

TEST_F(CallEngineMedia, a_cryptor_failing_past_the_grace_turns_encryption_off_on_both_ends)
{
    // Set before the call is placed, because the offer already has to carry the key.
    for (CallDevice* side : { &a, &b })
        side->engine->mediaE2eeAllowed = [] { return true; };
    activeCall();
    ASSERT_TRUE(a.engine->session()->e2eeOn && b.engine->session()->e2eeOn);
    EXPECT_EQ(b.logged(u"media_e2ee_on"_s).at(0).at("call"), shortCallId(b.engine->session()->callId).toStdString());

    const auto cryptor = a.fakes->fakeCryptors.cryptorFor(u"s:sender-1"_s);
    ASSERT_TRUE(cryptor);
    cryptor->emitState(FrameCryptorState::decryptionFailed);
    // The two steps check at 2.9 s and at 3.1 s after the failure, on either side of the grace,
    // without relying on the exact tick.
    advance(2900ms);
    EXPECT_TRUE(a.engine->session()->e2eeOn);
    advance(200ms);
    EXPECT_EQ(net.sentBy(u"a"_s, u"mk_off"_s).size(), 1u);
    EXPECT_TRUE(net.sentBy(u"b1"_s, u"mk_off"_s).empty()) << "a received mk_off is not echoed";
    for (CallDevice* side : { &a, &b }) {
        SCOPED_TRACE(side->name.toStdString());
        EXPECT_FALSE(side->engine->session()->e2eeOn);
        EXPECT_TRUE(side->engine->session()->e2eeOff);
        // Only the encryption stops; the call goes on.
        EXPECT_EQ(side->engine->phase(), CallPhase::active);
        EXPECT_EQ(side->logged(u"media_e2ee_off"_s).size(), 1u);
    }
    EXPECT_EQ(b.logged(u"media_e2ee_off"_s).at(0).at("why"), "peer");
}

} // namespace velkani::test
