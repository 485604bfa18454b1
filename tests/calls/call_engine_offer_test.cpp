// The offer rules of the one-to-one engine: glare, superseding, busy,
// over call ids and duplicates; received ids of the wrong form; the ring
// key against an independent SHA-256.

#include "app/calls/call_ids.h"
#include "tests/calls/support/call_engine_fixture.h"
#include "tests/support/python_oracle.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// Checks which offers a call engine lets ring and which it turns down, with alice on a and bob on
// b. Offers come from another engine through net, or straight in by receive(), which lets a test
// choose a call id and repeat it. Results are read from the phase, the session's call id, the
// replies kept in net and the dropped list, whose entries pair a reason with a call id. Ids that
// were ended or replaced are remembered as over, and several tests build on that memory.
class CallEngineOffer : public CallEngineFixture {
protected:
    CallDevice& a = net.add(u"alice"_s, u"a"_s);
    CallDevice& b = net.add(u"bob"_s, u"b1"_s);
};

} // namespace

TEST_F(CallEngineOffer, calling_each_other_at_once_ends_in_one_call)
{
    // Both calls are started before settle() lets the signals through, so each engine already has
    // its own outgoing call when the other's offer arrives.
    auto placingA = a.engine->startCall(u"bob"_s);
    auto placingB = b.engine->startCall(u"alice"_s);
    // The ids must be read now: once the glare is resolved, the loser's session carries the
    // winner's id.
    const QString idA = a.engine->session()->callId;
    const QString idB = b.engine->session()->callId;
    settle();
    // The ids are new on each run, so either side may lose. The test asks the engine's own rule
    // and then speaks of loser and winner only.
    const bool aLoses = CallEngine::glareLoses(idA, idB);
    CallDevice& loser = aLoses ? a : b;
    CallDevice& winner = aLoses ? b : a;
    const QString loserId = aLoses ? idA : idB;
    const QString winnerId = aLoses ? idB : idA;

    const std::vector<Json> glareEnds = net.sentBy(loser.name, u"end"_s);
    ASSERT_EQ(glareEnds.size(), 1u);
    EXPECT_EQ(glareEnds.front().at("reason"), "glare");
    EXPECT_EQ(qstr(glareEnds.front().at("callId")), loserId);
    EXPECT_EQ(winner.logged(u"glare_win"_s).size(), 1u);
    EXPECT_EQ(loser.logged(u"glare_merge"_s).size(), 1u);
    EXPECT_EQ(net.sentBy(loser.name, u"answer"_s).size(), 1u) << "answered without a tap";
    EXPECT_TRUE(net.sentBy(winner.name, u"answer"_s).empty());
    ASSERT_TRUE(loser.engine->session() && winner.engine->session());
    EXPECT_EQ(loser.engine->session()->callId, winnerId);
    EXPECT_EQ(winner.engine->session()->callId, winnerId);
    EXPECT_TRUE(loser.recorded.empty()) << "the lost attempt has no call-log entry";

    connect(a, b);
    EXPECT_EQ(a.engine->phase(), CallPhase::active);
    EXPECT_EQ(b.engine->phase(), CallPhase::active);
}

TEST_F(CallEngineOffer, a_new_offer_from_the_ringing_peer_replaces_the_old_one)
{
    const QString first = newCallId();
    const QString second = newCallId();
    receive(b, u"alice"_s, offerFrom(first, { { "ts", nowS() } }));
    receive(b, u"alice"_s, offerFrom(second, { { "ts", nowS() } }));
    EXPECT_EQ(b.engine->phase(), CallPhase::incoming);
    EXPECT_EQ(b.engine->session()->callId, second);
    EXPECT_EQ(b.logged(u"offer_supersedes"_s).at(0).at("old"), shortCallId(first).toStdString());
    EXPECT_EQ(b.logged(u"offer_supersedes"_s).at(0).at("phase"), "incoming");
    EXPECT_TRUE(b.recorded.empty()) << "the replaced ring writes no entry";
    // Replacing a ring is silent: the caller gets neither "busy" nor "end" for the old id.
    EXPECT_TRUE(net.sent.empty());

    // The replaced id is over: its late duplicate does not ring.
    receive(b, u"alice"_s, offerFrom(first));
    EXPECT_EQ(b.engine->session()->callId, second);
    EXPECT_EQ(b.dropped.back(), std::make_pair(u"over"_s, first));
    // A duplicate of the ringing offer changes nothing.
    receive(b, u"alice"_s, offerFrom(second));
    // The two entries belong to the first and the second offer; neither duplicate rang again.
    EXPECT_EQ(b.logged(u"ring_in"_s).size(), 2u);
    EXPECT_EQ(b.engine->phase(), CallPhase::incoming);
}

TEST_F(CallEngineOffer, offers_during_a_call_or_a_group_call_get_busy)
{
    CallDevice& c = net.add(u"carol"_s, u"c"_s);
    place(a, u"bob"_s);
    answer(b);
    connect(a, b);

    place(c, u"bob"_s);
    const std::vector<Json> busy = net.sentBy(u"b1"_s, u"busy"_s);
    ASSERT_EQ(busy.size(), 1u);
    EXPECT_EQ(busy.front().at("callId"), net.sentBy(u"c"_s, u"offer"_s).at(0).at("callId"));
    EXPECT_EQ(b.dropped.back().first, u"busy"_s);
    EXPECT_EQ(c.engine->endReason(), CallEndReason::busy);
    EXPECT_EQ(net.sentBy(u"c"_s, u"end"_s).at(0).at("reason"), "busy");
    EXPECT_EQ(b.engine->phase(), CallPhase::active);

    // The same peer offering again during a connected call is busy too.
    receive(b, u"alice"_s, offerFrom(newCallId()));
    // A new offer from the same peer replaces a call that still rings, but not a connected one: it
    // gets the second "busy", after carol's.
    EXPECT_EQ(net.sentBy(u"b1"_s, u"busy"_s).size(), 2u);
    EXPECT_EQ(b.engine->phase(), CallPhase::active);

    a.engine->hangUp();
    settle();
    // Gives the ended calls time to clear, so that the group call is the one reason left for c to
    // be busy.
    advance(3s);
    c.engine->groupCallBusy = [] { return true; };
    place(a, u"carol"_s);
    EXPECT_EQ(c.logged(u"busy_reply"_s).back().at("why"), "group");
    EXPECT_EQ(c.engine->phase(), CallPhase::idle);
    EXPECT_EQ(a.engine->endReason(), CallEndReason::busy);
}

TEST_F(CallEngineOffer, the_sixty_fifth_over_id_pushes_out_the_oldest)
{
    std::vector<QString> ids;
    // The ends name calls that were never offered, and their ids are remembered all the same. With
    // room for 64, the 65th id, ids[64], pushes out ids[0], and ids[1] becomes the oldest one
    // kept.
    for (int i = 0; i < 65; ++i) {
        ids.push_back(newCallId());
        receive(b, u"alice"_s, signalOf(u"end"_s, ids.back(), { { "reason", "hangup" } }));
    }
    // The remembered id has to be tried first: ids[0] makes the phone ring, and the idle check
    // would then fail.
    receive(b, u"alice"_s, offerFrom(ids.at(1)));
    EXPECT_EQ(b.engine->phase(), CallPhase::idle);
    EXPECT_EQ(b.dropped.back(), std::make_pair(u"over"_s, ids.at(1)));
    receive(b, u"alice"_s, offerFrom(ids.at(0)));
    EXPECT_EQ(b.engine->phase(), CallPhase::incoming) << "the oldest was forgotten";
}

TEST_F(CallEngineOffer, signals_with_ids_of_the_wrong_form_are_dropped)
{
    // A call id is 16 lowercase hex digits. The entries break this by upper case, by 15 and by 17
    // characters, by the characters of a path, and by a "g" at the right length.
    const char* badCallIds[]
        = { "0123456789ABCDEF", "0123456789abcde", "0123456789abcdef0", "../../etc/passwd0", "0123456789abcdeg" };
    for (const char* id : badCallIds) {
        SCOPED_TRACE(id);
        receive(b, u"alice"_s, offerFrom(QString::fromLatin1(id)));
        EXPECT_EQ(b.engine->phase(), CallPhase::idle);
    }
    receive(b, u"alice"_s, offerFrom(newCallId(), { { "aid", "ABCDEF01" } }));
    EXPECT_EQ(b.engine->phase(), CallPhase::idle);
    // Five bad call ids and one answer id in upper case make six entries.
    EXPECT_EQ(b.logged(u"ctl_bad_id"_s).size(), 6u);
    // The log may say that an id was bad but must not repeat its text; "passwd" occurs in one of
    // the ids above and serves as the marker.
    for (const LoggedEvent& event : b.log)
        EXPECT_EQ(event.data.dump().find("passwd"), std::string::npos) << "an unchecked id reached the log";
    receive(b, u"alice"_s, offerFrom(newCallId(), { { "aid", "" } }));
    EXPECT_EQ(b.engine->phase(), CallPhase::incoming);
}

TEST(CallIds, ring_key_matches_an_independent_sha256)
{
    Json ids = Json::array();
    for (int i = 0; i < 16; ++i)
        ids.push_back(newCallId());
    // The keys are computed a second time by a separate Python script, so a mistake in callCid()
    // cannot hide in its own expected values.
    const OracleRun run = runPythonOracle(u"tests/calls/oracle/ring_keys.py"_s, Json { { "ids", ids } });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const Json& keys = run.output.at("keys");
    // Guards the loop, which reads both lists by the same index.
    ASSERT_EQ(keys.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const QString id = qstr(ids.at(i));
        EXPECT_TRUE(isCallId(id));
        EXPECT_EQ(callCid(id), qstr(keys.at(i))) << id.toStdString();
    }
    EXPECT_NE(newCallId(), newCallId());
    EXPECT_EQ(newAnswerId().size(), 8);
    EXPECT_EQ(shortCallId(u"0123456789abcdef"_s), u"01234567"_s);
}

} // namespace velkani::test
