// The session protocol over an in-memory pair: two real sessions against
// each other, and one session against a hand-played other device.

#include "app/sync/sync_limits.h"
#include "app/util/json_parse.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"
#include "tests/sync/support/frames.h"
#include "tests/sync/support/memory_pair.h"
#include "tests/sync/support/sync_device.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::test;

namespace {

// One side's expected end. When result is set it decides the check and failure is ignored; when
// result is empty, failure holds the exact text the session must report.
struct Expected {
    std::optional<SyncResult> result;
    QString failure;
};

// Checks one side against its row. The ASSERT lines return from this helper only, so after a fatal
// failure here the calling test still goes on to its other side and its own checks. The side name
// goes into the trace because both sides run through the same lines.
void expectOutcome(const SyncOutcome& outcome, const Expected& expected, const char* side)
{
    SCOPED_TRACE(side);
    ASSERT_TRUE(outcome.done);
    if (expected.result) {
        // Prints the session's own failure text when a success was expected, which is usually the
        // quickest way to see why a row broke.
        ASSERT_TRUE(outcome.result) << outcome.failure.value_or(QString()).toStdString();
        EXPECT_EQ(outcome.result->received, expected.result->received);
        EXPECT_EQ(outcome.result->sent, expected.result->sent);
    } else {
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->toStdString(), expected.failure.toStdString());
    }
}

// One exchange between two real sessions. A delta of nullopt means that the device has nothing to
// send. The counts in a and b mirror each other: with "hello" going from B to A, A expects
// received 5 and sent 0, and B expects received 0 and sent 5.
struct PairCase {
    const char* name;
    std::optional<QByteArray> deltaA;
    std::optional<QByteArray> deltaB;
    // Two layers with different meanings. An empty outer optional leaves the answer of SyncDevice
    // as it is, while an outer optional holding an empty inner one makes B refuse the import. That
    // is why the refusing row writes std::optional<qint64>() and the others write {}.
    std::optional<std::optional<qint64>> importB;
    // Alters A's binary frames that start with this on their way to B.
    QByteArray damageA;
    Expected a;
    Expected b;
};

TEST(SyncSession, two_devices_exchange_what_the_other_lacks)
{
    const QByteArray large(70'000, 'd');
    const std::vector<PairCase> cases {
        { "nothing_to_send_still_announces_an_empty_delta", std::nullopt, "hello"_ba, {}, {},
            { SyncResult { 5, 0 }, {} }, { SyncResult { 0, 5 }, {} } },
        { "equal_data_ends_with_nothing_either_way", std::nullopt, std::nullopt, {}, {}, { SyncResult { 0, 0 }, {} },
            { SyncResult { 0, 0 }, {} } },
        { "both_deltas_cross_in_chunks", large, "tiny"_ba, {}, {}, { SyncResult { 4, 70'000 }, {} },
            { SyncResult { 70'000, 4 }, {} } },
        { "a_refused_import_stops_both", "abc"_ba, std::nullopt, std::optional<qint64>(), {},
            { std::nullopt, u"the other device stopped: import"_s },
            { std::nullopt, u"what the other device sent could not be taken"_s } },
        { "a_changed_byte_is_damage", "abcdef"_ba, std::nullopt, {}, "abc"_ba,
            { std::nullopt, u"the other device stopped: protocol"_s }, { std::nullopt, u"a blob arrived damaged"_s } },
    };
    for (const PairCase& row : cases) {
        SCOPED_TRACE(row.name);
        auto [endA, endB] = memoryPair();
        if (!row.damageA.isEmpty()) {
            // Overwrites the last byte and keeps the length, so "abcdef" reaches B as "abcdeX".
            // The byte count still matches the header, which leaves the digest as the check that
            // has to catch it. Text frames and binary frames with another start pass unchanged.
            endA->onTheWay = [damage = row.damageA](int, SyncFrame frame) {
                if (auto* bytes = std::get_if<QByteArray>(&frame); bytes && bytes->startsWith(damage))
                    (*bytes)[bytes->size() - 1] = 'X';
                return std::vector { frame };
            };
        }
        SyncDevice a;
        SyncDevice b;
        // The manifests differ so that the later comparison can tell B's manifest from A's own
        // coming back.
        a.manifest = Json { { "dev", "a" } };
        b.manifest = Json { { "dev", "b" } };
        a.delta = row.deltaA;
        b.delta = row.deltaB;
        if (row.importB)
            b.importAnswer = *row.importB;
        // Both runs must be started before the wait, since each session needs frames from the
        // other to finish.
        auto outcomeA = startRun(a.session(endA));
        auto outcomeB = startRun(b.session(endB));
        VELKANI_WAIT_TRUE(outcomeA->done && outcomeB->done);
        expectOutcome(*outcomeA, row.a, "A");
        expectOutcome(*outcomeB, row.b, "B");
        // Holds for the failing rows too: manifests cross before the deltas, so a refused or
        // damaged delta comes too late to affect them.
        EXPECT_EQ(a.otherManifest, b.manifest);
        if (row.a.result) {
            // An import may happen only if B had a delta. An empty delta still crosses the wire
            // but must not reach the import step.
            EXPECT_EQ(a.imported, row.deltaB.has_value());
            EXPECT_EQ(a.importedBytes, row.deltaB.value_or(QByteArray()));
            EXPECT_EQ(b.importedBytes, row.deltaA.value_or(QByteArray()));
            // The done frame carries the number of bytes A received. B reports that number as its
            // own sent count, so a wrong value here would show up in the other device's result.
            EXPECT_TRUE(holdsFrame(endA->sent(), Json { { "t", "done" }, { "n", row.a.result->received } }));
        }
        // Closing and clearing up are required whatever the outcome, so these checks stand outside
        // the success branch.
        EXPECT_TRUE(endA->closed() && endB->closed());
        EXPECT_TRUE(a.leftovers().isEmpty()) << a.leftovers().join(u' ').toStdString();
        EXPECT_TRUE(b.leftovers().isEmpty()) << b.leftovers().join(u' ').toStdString();
    }
}

TEST(SyncSession, an_empty_delta_is_a_header_and_the_digest_of_no_bytes)
{
    auto [endA, endB] = memoryPair();
    SyncDevice a;
    SyncDevice b;
    b.delta = "payload"_ba;
    auto outcomeA = startRun(a.session(endA));
    auto outcomeB = startRun(b.session(endB));
    VELKANI_WAIT_TRUE(outcomeA->done && outcomeB->done);
    ASSERT_TRUE(outcomeB->result);
    EXPECT_FALSE(b.imported);
    const auto& sent = endA->sent();
    // Compares the whole object, so a header with an extra key or another length is not found. Key
    // order does not matter because the text is parsed first.
    const auto header = std::find_if(sent.begin(), sent.end(), [](const SyncFrame& frame) {
        const auto* text = std::get_if<QString>(&frame);
        return text && parseJson(*text) == Json { { "t", "blob" }, { "k", "delta" }, { "len", 0 } };
    });
    ASSERT_NE(header, sent.end());
    // Guards the dereference below. The end frame has to come directly after the header: for zero
    // bytes no binary frame is sent in between, not even an empty one.
    ASSERT_NE(header + 1, sent.end());
    EXPECT_EQ(parseJson(std::get<QString>(*(header + 1))),
        (Json { { "t", "end" }, { "k", "delta" },
            { "sha", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" } }));
    // The two stage lists differ in one place. A received 7 bytes and passes through importing; B
    // received none and goes from receiving straight to done.
    EXPECT_EQ(a.stages,
        (std::vector { SyncStage::exchanging, SyncStage::preparing, SyncStage::sending, SyncStage::receiving,
            SyncStage::importing, SyncStage::done }));
    EXPECT_EQ(b.stages,
        (std::vector {
            SyncStage::exchanging, SyncStage::preparing, SyncStage::sending, SyncStage::receiving, SyncStage::done }));
    // Events carry counts only.
    ASSERT_FALSE(a.events.empty());
    EXPECT_EQ(a.events.back().first, u"sync_done"_s);
    EXPECT_EQ(a.events.back().second, (Json { { "in", 7 }, { "out", 0 } }));
}

// One session against a fixed list of frames. The frames are sent as written and do not react to
// what the session answers.
struct ScriptCase {
    const char* name;
    std::vector<SyncFrame> script;
    // After the script, the other device's stream ends.
    bool endAfter = false;
    Expected expected;
    // Whether this device told the other that it gave up on a bad frame.
    bool announced = false;
};

TEST(SyncSession, frames_from_the_other_device_are_checked)
{
    const QByteArray a = "a"_ba;
    // Kind and length are taken as Json rather than as a string and an integer, so that rows can
    // build headers with the wrong type, such as a kind of 1 or a length of 1.5.
    const auto header = [](const Json& kind, const Json& length) {
        return textFrame(Json { { "t", "blob" }, { "k", kind }, { "len", length } });
    };
    // The digest is computed from the bytes given here, which need not be the bytes that were
    // sent. The damaged row sends "a" but ends with the digest of "b".
    const auto end = [](const char* kind, const QByteArray& bytes) {
        return textFrame(Json { { "t", "end" }, { "k", kind }, { "sha", sha256Hex(bytes).toStdString() } });
    };
    const auto emptyDelta = blobFrames(u"delta"_s, {});
    const auto failed = [](const char* reason) { return Expected { std::nullopt, QString::fromUtf8(reason) }; };
    // In the success rows the sent count comes from the other device's done frame, not from
    // counting here: doneFrame(4) gives sent 4 although the test sets no delta on this device. The
    // short row announces 2 bytes, sends 1 and ends with the right digest for that byte, so the
    // length must be checked on its own. The oversized manifest has to fail on its header, as no
    // bytes follow. A failure is not announced when the other device gave up or went away, or when
    // an intact blob holds something other than a manifest.
    const std::vector<ScriptCase> cases {
        { "bytes_outside_a_blob", { "x"_ba }, false, failed("bytes outside a blob"), true },
        { "more_bytes_than_announced", { header("man", 1), "ab"_ba }, false, failed("more bytes than announced"),
            true },
        { "kind_not_a_string", { header(1, 1) }, false, failed("a bad blob header"), true },
        { "negative_length", { header("man", -1) }, false, failed("a bad blob header"), true },
        { "fractional_length", { header("man", 1.5) }, false, failed("a bad blob header"), true },
        { "missing_length", { textFrame(Json { { "t", "blob" }, { "k", "man" } }) }, false, failed("a bad blob header"),
            true },
        { "two_blobs_at_once", { header("man", 1), header("delta", 0) }, false, failed("two blobs at once"), true },
        { "an_end_with_no_blob", { end("man", {}) }, false, failed("an end without its blob"), true },
        { "an_end_of_another_kind", { header("man", 0), end("delta", {}) }, false, failed("an end without its blob"),
            true },
        { "a_blob_sent_twice", joined({ manifestFrames(), manifestFrames() }), false, failed("a blob sent twice"),
            true },
        { "a_short_blob", { header("man", 2), a, end("man", a) }, false, failed("a blob arrived short"), true },
        { "a_damaged_blob", { header("man", 1), a, end("man", "b"_ba) }, false, failed("a blob arrived damaged"),
            true },
        { "an_end_without_a_digest", { header("man", 1), a, textFrame(Json { { "t", "end" }, { "k", "man" } }) }, false,
            failed("a blob arrived damaged"), true },
        { "a_manifest_one_byte_over_the_limit", { header("man", sync_limits::kManifestLimit + 1) }, false,
            failed("the manifest is too large"), true },
        // Taken at the limit: only the missing bytes fail it.
        { "a_manifest_at_the_limit", { header("man", sync_limits::kManifestLimit), end("man", {}) }, false,
            failed("a blob arrived short"), true },
        { "text_that_is_not_json", { u"{nope"_s }, false, failed("a frame that is not JSON"), true },
        { "the_other_device_gives_up", { textFrame(Json { { "t", "err" }, { "why", "import" } }) }, false,
            failed("the other device stopped: import"), false },
        { "a_manifest_that_is_no_object", blobFrames(u"man"_s, "[1]"_ba), false,
            failed("the other device sent no manifest"), false },
        { "the_stream_ends_before_done", joined({ manifestFrames(), emptyDelta }), true,
            failed("the other device went away"), false },
        { "a_failure_after_a_whole_delta_leaves_no_file",
            joined({ manifestFrames(), blobFrames(u"delta"_s, "kept"_ba), { "x"_ba } }), false,
            failed("bytes outside a blob"), true },
        { "a_failure_inside_a_delta_leaves_no_file",
            joined({ manifestFrames(), { header("delta", 10), "12345"_ba, header("man", 1) } }), false,
            failed("two blobs at once"), true },
        { "json_that_is_no_object_is_ignored",
            joined({ { u"[1,2]"_s, u"5"_s, u"\"x\""_s, textFrame(Json { { "t", "hello" } }) }, manifestFrames(),
                emptyDelta, { doneFrame(3) } }),
            false, { SyncResult { 0, 3 }, {} }, false },
        { "a_count_that_is_no_integer_is_zero", joined({ manifestFrames(), emptyDelta, { doneFrame("7") } }), false,
            { SyncResult { 0, 0 }, {} }, false },
        { "a_fractional_count_is_zero", joined({ manifestFrames(), emptyDelta, { doneFrame(2.5) } }), false,
            { SyncResult { 0, 0 }, {} }, false },
        { "a_second_done_is_ignored", joined({ manifestFrames(), emptyDelta, { doneFrame(2), doneFrame(9) } }), false,
            { SyncResult { 0, 2 }, {} }, false },
        { "a_delta_that_came_early_is_kept",
            joined({ manifestFrames(), blobFrames(u"delta"_s, "xyz"_ba), { doneFrame(1) } }), false,
            { SyncResult { 3, 1 }, {} }, false },
        { "closing_right_after_done_succeeds", joined({ manifestFrames(), emptyDelta, { doneFrame(4) } }), true,
            { SyncResult { 0, 4 }, {} }, false },
    };
    for (const ScriptCase& row : cases) {
        SCOPED_TRACE(row.name);
        // From here on, end is the connection and hides the lambda of the same name above. The
        // other half of the pair is held but not driven; arrive plays its part.
        auto [end, other] = memoryPair();
        SyncDevice device;
        auto outcome = startRun(device.session(end));
        // The whole script arrives while the session still waits for the
        // manifest, so every blob comes before it is awaited.
        for (const SyncFrame& frame : row.script)
            end->arrive(frame);
        // The end is queued behind the script, so a done frame that came first still counts. With
        // the same manifest and empty delta, the row with doneFrame succeeds and the one without
        // it fails.
        if (row.endAfter)
            end->arriveEnd();
        VELKANI_WAIT_TRUE(outcome->done);
        expectOutcome(*outcome, row.expected, "session");
        // Compares in both directions: rows with announced set to false also prove that no
        // protocol error was sent.
        EXPECT_EQ(holdsFrame(end->sent(), Json { { "t", "err" }, { "why", "protocol" } }), row.announced);
        EXPECT_TRUE(end->closed());
        EXPECT_TRUE(device.leftovers().isEmpty()) << device.leftovers().join(u' ').toStdString();
    }
}

// A complete manifest blob is already queued behind the bad frame. The received progress must stay
// at 0, which shows that the three bytes of "abc" were dropped and not processed after the session
// had failed.
TEST(SyncSession, nothing_is_handled_after_a_failure)
{
    auto [end, other] = memoryPair();
    SyncDevice device;
    auto outcome = startRun(device.session(end));
    for (const SyncFrame& frame : joined({ { u"{nope"_s }, blobFrames(u"man"_s, "abc"_ba) }))
        end->arrive(frame);
    VELKANI_WAIT_TRUE(outcome->done);
    EXPECT_EQ(outcome->failure, u"a frame that is not JSON"_s);
    EXPECT_EQ(device.progressReceived, 0);
}

TEST(SyncSession, waits_end_on_the_clock)
{
    ManualClock clock;
    // Advances in one-second steps and drains events before each, so that work released by one
    // step can run and start its next wait before time moves again. It stops early once the
    // outcome is done, and the last drain delivers what the final step released.
    const auto runFor = [&](SyncOutcome& outcome, std::chrono::seconds span) {
        for (auto passed = std::chrono::seconds(0); passed < span && !outcome.done; passed += std::chrono::seconds(1)) {
            drainEvents();
            clock.advance(std::chrono::seconds(1));
        }
        drainEvents();
    };
    {
        SCOPED_TRACE("a_full_connection_stalls");
        auto [endA, endB] = memoryPair();
        // One byte over the limit and never lowered, so A finds its connection full for the whole
        // run.
        endA->queued = sync_limits::kBufferLimit + 1;
        SyncDevice a;
        SyncDevice b;
        auto outcomeA = startRun(a.session(endA));
        auto outcomeB = startRun(b.session(endB));
        // The two spans bracket the stall limit: still waiting after 59 seconds, failed by 62 at
        // the latest.
        runFor(*outcomeA, std::chrono::seconds(59));
        EXPECT_FALSE(outcomeA->done);
        runFor(*outcomeA, std::chrono::seconds(3));
        expectOutcome(*outcomeA, { std::nullopt, u"the connection stalled"_s }, "A");
        // B gets no reason from A, only the end of the stream. The loop watches A alone, so B's
        // outcome relies on the final drain in runFor.
        expectOutcome(*outcomeB, { std::nullopt, u"the other device went away"_s }, "B");
    }
    {
        SCOPED_TRACE("a_silent_device_stops_answering");
        auto [end, other] = memoryPair();
        SyncDevice device;
        auto outcome = startRun(device.session(end));
        // Nothing is drained between startRun and this jump, so the test relies on the wait being
        // armed as the run starts. The limit must lie above 7,199 seconds and no higher than
        // 7,201.
        clock.advance(std::chrono::seconds(7'199));
        drainEvents();
        EXPECT_FALSE(outcome->done);
        clock.advance(std::chrono::seconds(2));
        drainEvents();
        expectOutcome(*outcome, { std::nullopt, u"the other device stopped answering"_s }, "session");
        EXPECT_TRUE(end->closed());
    }
}

} // namespace
