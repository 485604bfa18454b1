/*
 * Drives a Transcriber against a fake host channel and checks both directions: the calls it sends
 * and the events the host sends back. A start opens a stream and sends a numbered run to the host;
 * host events then pass through the transcriber into the current stream until a final one closes
 * it. The Seen recorder is attached right after start and before settle, so that nothing delivered
 * while the pending calls run is missed. Queries such as languages and summarize go over the same
 * channel but return their answer directly, with a neutral value on failure.
 */
#include "app/platform/transcriber.h"
#include "tests/platform/host_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

const QString kTranscriberChannel = u"velkani/transcriber"_s;

// Everything one stream delivered.
struct Seen {
    std::vector<TranscribeEvent> events;
    bool closed = false;

    // Both lambdas capture this, so a Seen has to stay where it was built: a copy would have no
    // connections of its own and would record nothing. The stream is the context object, so the
    // connections end with it.
    explicit Seen(const std::shared_ptr<TranscribeStream>& stream)
    {
        QObject::connect(stream.get(), &TranscribeStream::eventAdded, stream.get(),
            [this](const TranscribeEvent& e) { events.push_back(e); });
        QObject::connect(stream.get(), &TranscribeStream::closed, stream.get(), [this] { closed = true; });
    }
};

EncodableMap event(std::initializer_list<EncodableMap::Entry> entries)
{
    return EncodableMap(entries);
}

class TranscriberTest : public HostFixture { };

TEST_F(TranscriberTest, start_sends_the_path_twice_and_host_events_end_the_stream_on_done)
{
    FakeChannel& host = serve(kTranscriberChannel);
    Transcriber transcriber(app);
    auto stream = transcriber.start(u"/tmp/voice.wav"_s, u"en-GB"_s);
    Seen seen(stream);
    settle();
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].method, u"start"_s);
    // The one path goes out under both "path" and "pcm", and a fresh transcriber numbers its first
    // run 1.
    EXPECT_EQ(args(host.calls[0]),
        (EncodableMap { { u"path"_s, u"/tmp/voice.wav"_s }, { u"pcm"_s, u"/tmp/voice.wav"_s },
            { u"locale"_s, u"en-GB"_s }, { u"advanced"_s, true }, { u"run"_s, 1 } }));

    // These events carry no "run" entry and are still taken as belonging to the current stream.
    EXPECT_TRUE(
        hostCall(kTranscriberChannel, u"event"_s, event({ { u"type"_s, u"partial"_s }, { u"text"_s, u"hel"_s } }))
            .ok());
    EXPECT_TRUE(hostCall(kTranscriberChannel, u"event"_s,
        event({ { u"type"_s, u"final"_s }, { u"text"_s, u"hello"_s }, { u"mode"_s, u"offline"_s } }))
                    .ok());
    EXPECT_TRUE(hostCall(kTranscriberChannel, u"event"_s, event({ { u"type"_s, u"done"_s } })).ok());
    // The stream has already ended at this point. The host still gets an ok answer, but the event
    // goes nowhere, which is why three events are counted below and not four.
    EXPECT_TRUE(
        hostCall(kTranscriberChannel, u"event"_s, event({ { u"type"_s, u"partial"_s }, { u"text"_s, u"late"_s } }))
            .ok());
    ASSERT_EQ(seen.events.size(), 3u);
    EXPECT_EQ(seen.events[1].text, u"hello"_s);
    EXPECT_EQ(seen.events[1].mode, u"offline"_s);
    EXPECT_EQ(seen.events[2].type, u"done"_s);
    EXPECT_TRUE(seen.closed);
    // Ending a run also clears the current stream, so the transcriber does not hold on to a closed
    // one.
    EXPECT_EQ(transcriber.current(), nullptr);
}

TEST_F(TranscriberTest, error_cancelled_and_typeless_events_each_close_the_stream)
{
    serve(kTranscriberChannel);
    Transcriber transcriber(app);
    // The last entry has a message but no type; it too counts as final, so an event the
    // transcriber cannot place ends the run instead of leaving it open.
    const std::vector<EncodableMap> finals { event({ { u"type"_s, u"error"_s }, { u"code"_s, u"no_speech"_s } }),
        event({ { u"type"_s, u"cancelled"_s } }), event({ { u"message"_s, u"odd"_s } }) };
    // One transcriber serves all the rounds, which also shows that a new run can start after each
    // kind of ending.
    for (const auto& last : finals) {
        auto stream = transcriber.start(u"/a.wav"_s, u"en"_s);
        Seen seen(stream);
        hostCall(kTranscriberChannel, u"event"_s, last);
        ASSERT_EQ(seen.events.size(), 1u);
        EXPECT_TRUE(seen.events[0].isFinal());
        EXPECT_TRUE(seen.closed);
    }
}

TEST_F(TranscriberTest, an_event_of_an_older_run_reaches_no_newer_stream)
{
    FakeChannel& host = serve(kTranscriberChannel);
    Transcriber transcriber(app);
    transcriber.start(u"/first.wav"_s, u"en"_s);
    auto newer = transcriber.start(u"/second.wav"_s, u"en"_s);
    Seen seen(newer);
    settle();
    ASSERT_EQ(host.calls.size(), 2u);
    // The run numbers are taken from what the host was actually sent, so the test relies only on
    // their being different, not on how they are counted.
    const EncodableValue firstRun = *args(host.calls[0]).find(u"run");
    const EncodableValue secondRun = *args(host.calls[1]).find(u"run");
    ASSERT_FALSE(firstRun == secondRun);

    // A "done" that would end the current stream if it had no run number; tagged with the first
    // run it must leave the newer stream open and empty.
    hostCall(kTranscriberChannel, u"event"_s, event({ { u"type"_s, u"done"_s }, { u"run"_s, firstRun } }));
    EXPECT_TRUE(seen.events.empty());
    EXPECT_FALSE(seen.closed);
    hostCall(kTranscriberChannel, u"event"_s,
        event({ { u"type"_s, u"final"_s }, { u"text"_s, u"hi"_s }, { u"run"_s, secondRun } }));
    // The same event with the matching number does close it, so the one above was dropped for its
    // number alone.
    hostCall(kTranscriberChannel, u"event"_s, event({ { u"type"_s, u"done"_s }, { u"run"_s, secondRun } }));
    ASSERT_EQ(seen.events.size(), 2u);
    EXPECT_EQ(seen.events[0].text, u"hi"_s);
    EXPECT_TRUE(seen.closed);
}

TEST_F(TranscriberTest, a_second_start_closes_the_first_stream_before_it_is_sent)
{
    FakeChannel& host = serve(kTranscriberChannel);
    Transcriber transcriber(app);
    auto first = transcriber.start(u"/1.wav"_s, u"en"_s);
    Seen firstSeen(first);
    // The first start has to be answered before the handler below is installed; otherwise that
    // handler could run for the wrong call.
    settle();
    bool firstClosedAtSecondStart = false;
    // Looks at the first stream at the moment the host receives the second start, since checking
    // only afterwards could not show the order. The flag would also stay false if the call did not
    // arrive.
    host.answer = [&](const MethodCall&) {
        firstClosedAtSecondStart = first->isClosed();
        return MethodResult::success();
    };
    auto second = transcriber.start(u"/2.wav"_s, u"en"_s);
    settle();
    EXPECT_TRUE(firstClosedAtSecondStart);
    // Being replaced closes the stream silently: its listener gets the closed signal's effect but
    // no cancelled or error event.
    EXPECT_TRUE(firstSeen.events.empty());
    EXPECT_EQ(transcriber.current(), second);
}

TEST_F(TranscriberTest, a_refused_start_ends_the_stream_with_start_fail)
{
    FakeChannel& host = serve(kTranscriberChannel);
    // The host's refusal is turned into an ordinary error event, so a listener handles it the same
    // way as an error sent during a run. The event's own code is start_fail, and the host's code
    // "busy" survives in the message.
    host.answer = [](const MethodCall&) { return MethodResult::error(u"busy"_s, u"a transcription runs"_s); };
    Transcriber transcriber(app);
    auto stream = transcriber.start(u"/a.wav"_s, u"en"_s);
    // Attached before settle, because the refusal is delivered while the pending start call
    // completes.
    Seen seen(stream);
    settle();
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_EQ(seen.events[0].type, u"error"_s);
    EXPECT_EQ(seen.events[0].code, u"start_fail"_s);
    EXPECT_TRUE(seen.events[0].message->contains(u"busy"));
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(transcriber.current(), nullptr);
}

TEST_F(TranscriberTest, download_progress_is_clamped_and_needs_a_fraction)
{
    serve(kTranscriberChannel);
    Transcriber transcriber(app);
    std::vector<double> progress;
    QObject::connect(&transcriber, &Transcriber::downloadProgress, [&](double f) { progress.push_back(f); });
    auto stream = transcriber.start(u"/a.wav"_s, u"en"_s);
    Seen seen(stream);
    // The fraction 1.7 is held to 1.0 and the byte count 12.9 is cut to 12.
    hostCall(kTranscriberChannel, u"event"_s,
        event({ { u"type"_s, u"download"_s }, { u"fraction"_s, 1.7 }, { u"bytes"_s, 12.9 } }));
    // An integer 0 is accepted as a fraction and reported as 0.0, so zero is not mistaken for a
    // missing value.
    hostCall(kTranscriberChannel, u"event"_s, event({ { u"type"_s, u"download"_s }, { u"fraction"_s, 0 } }));
    // Without a fraction there is nothing to report as progress, but the event still reaches the
    // stream with its state. That gives two progress values against three events.
    hostCall(kTranscriberChannel, u"event"_s, event({ { u"type"_s, u"download"_s }, { u"state"_s, u"queued"_s } }));
    EXPECT_EQ(progress, (std::vector<double> { 1.0, 0.0 }));
    ASSERT_EQ(seen.events.size(), 3u);
    EXPECT_EQ(seen.events[0].bytes, 12);
    EXPECT_EQ(seen.events[2].state, u"queued"_s);
    EXPECT_FALSE(seen.closed);
}

TEST_F(TranscriberTest, an_event_with_a_wrongly_typed_entry_fails_back_to_the_host_and_is_lost)
{
    serve(kTranscriberChannel);
    Transcriber transcriber(app);
    auto stream = transcriber.start(u"/a.wav"_s, u"en"_s);
    Seen seen(stream);
    const MethodResult answer
        = hostCall(kTranscriberChannel, u"event"_s, event({ { u"type"_s, u"partial"_s }, { u"text"_s, 5 } }));
    EXPECT_EQ(answer.kind, MethodResult::Kind::Error);
    EXPECT_TRUE(seen.events.empty());
    EXPECT_TRUE(hostCall(kTranscriberChannel, u"other"_s).ok()); // other calls are answered with none
}

TEST_F(TranscriberTest, queries_send_their_argument_maps_and_read_the_answers)
{
    FakeChannel& host = serve(kTranscriberChannel);
    // Answers by method name, and falls through to not implemented for the rest, which is what the
    // translate call below runs into.
    host.answer = [](const MethodCall& call) {
        if (call.method == u"available")
            return MethodResult::success(args(call).find(u"locale")->toString() == u"en");
        if (call.method == u"languages")
            return MethodResult::success(
                EncodableMap { { u"installed"_s, EncodableList { u"en"_s, 7 } }, { u"supported"_s, u"oops"_s } });
        if (call.method == u"summarize")
            return MethodResult::success(EncodableMap { { u"summary"_s, u"  short  "_s } });
        return MethodResult::notImplemented();
    };
    Transcriber transcriber(app);
    EXPECT_TRUE(await(transcriber.available(u"en"_s)));
    EXPECT_FALSE(await(transcriber.available(u"fr"_s)));
    EXPECT_EQ(await(transcriber.packStatus(u"en"_s)), u"installed"_s);
    EXPECT_EQ(await(transcriber.packStatus(u"fr"_s)), u"none"_s);
    // The number 7 becomes "7", the misplaced string becomes an empty list, and "translate",
    // absent from the answer, is still present as a key. Callers can look up each of the three
    // without checking for it first.
    const auto lists = await(transcriber.languages(u"en"_s));
    EXPECT_EQ(lists.value(u"installed"_s), (QStringList { u"en"_s, u"7"_s }));
    EXPECT_TRUE(lists.contains(u"supported"_s) && lists.value(u"supported"_s).isEmpty());
    EXPECT_TRUE(lists.contains(u"translate"_s));
    // The summary is trimmed before it is returned, and the conversation flag goes out as false
    // when the caller does not pass it.
    EXPECT_EQ(await(transcriber.summarize(u"long text"_s)), u"short"_s);
    EXPECT_EQ(args(host.calls.back()), (EncodableMap { { u"text"_s, u"long text"_s }, { u"conversation"_s, false } }));

    // This host's transcriber does not translate: logged, none.
    EXPECT_EQ(await(transcriber.translate(u"hola"_s, u"es"_s, u"en"_s)), std::nullopt);
    EXPECT_EQ(args(host.calls.back()),
        (EncodableMap { { u"text"_s, u"hola"_s }, { u"from"_s, u"es"_s }, { u"to"_s, u"en"_s } }));
    EXPECT_TRUE(wasLogged(u"error", u"transcriber"));
    // Taken after the failed translate, so the comparison below covers only the blank one, which
    // is tabs and spaces and not an empty string.
    const size_t calls = host.calls.size();
    EXPECT_EQ(await(transcriber.translate(u" \t "_s, u"es"_s, u"en"_s)), std::nullopt);
    EXPECT_EQ(host.calls.size(), calls); // blank text: nothing sent
}

TEST_F(TranscriberTest, a_missing_model_is_a_system_package_only_for_the_languages_the_system_ships)
{
    FakeChannel& host = serve(kTranscriberChannel);
    host.answer = [](const MethodCall&) { return MethodResult::success(false); };
    Transcriber transcriber(app);
    // Region and letter case do not matter: "EN-gb" is recognised as English. With the model
    // absent, English yields "settings" because a system package exists for it, while Hindi has
    // none and yields "none".
    EXPECT_EQ(await(transcriber.packStatus(u"EN-gb"_s)), u"settings"_s);
    EXPECT_EQ(Transcriber::systemPackageFor(u"en-IN"_s), u"pocketsphinx-en-us"_s);
    EXPECT_EQ(await(transcriber.packStatus(u"hi-IN"_s)), u"none"_s);
    EXPECT_EQ(Transcriber::systemPackageFor(u"hi-IN"_s), QString());
    host.answer = [](const MethodCall&) { return MethodResult::error(u"boom"_s); };
    EXPECT_EQ(await(transcriber.packStatus(u"en-US"_s)), u"settings"_s) << "a failing host counts as not installed";
}

TEST_F(TranscriberTest, recognise_hands_on_each_event_and_tells_whether_the_run_ended)
{
    serve(kTranscriberChannel);
    // Held by pointer so that it can be destroyed in the middle of the second run.
    auto transcriber = std::make_unique<Transcriber>(app);
    QStringList seen;
    const auto onEvent = [&](const TranscribeEvent& e) { seen.append(e.type); };
    // A QCoro task starts running at the call, so the events sent before the await below already
    // reach onEvent.
    auto ending = transcriber->recognise(u"/a.wav"_s, u"en"_s, onEvent);
    hostCall(kTranscriberChannel, u"event"_s, event({ { u"type"_s, u"partial"_s }, { u"text"_s, u"hi"_s } }));
    hostCall(kTranscriberChannel, u"event"_s, event({ { u"type"_s, u"done"_s } }));
    // True because a final event ended the run; the task is move-only and is handed over to the
    // await.
    EXPECT_TRUE(await(std::move(ending)));
    EXPECT_EQ(seen, (QStringList { u"partial"_s, u"done"_s }));

    // The transcriber goes in the middle of a run: the run did not end.
    auto cut = transcriber->recognise(u"/b.wav"_s, u"en"_s, onEvent);
    hostCall(kTranscriberChannel, u"event"_s, event({ { u"type"_s, u"partial"_s } }));
    transcriber.reset();
    EXPECT_FALSE(await(std::move(cut)));
    // Partial and done from the first run plus one partial from the cut run: destroying the
    // transcriber adds no event of its own.
    EXPECT_EQ(seen.size(), 3);
}

TEST_F(TranscriberTest, every_failure_answers_the_neutral_value)
{
    FakeChannel& host = serve(kTranscriberChannel);
    host.answer = [](const MethodCall&) { return MethodResult::error(u"boom"_s); };
    Transcriber transcriber(app);
    // A false from a host that answered and a false from a failing host look alike to the caller;
    // only the log tells them apart.
    EXPECT_FALSE(await(transcriber.available(u"en"_s)));
    EXPECT_TRUE(await(transcriber.languages(u"en"_s)).isEmpty());
    EXPECT_EQ(await(transcriber.summarize(u"x"_s)), std::nullopt);
    transcriber.cancel();
    // cancel hands back nothing to await here, so the pending call has to be run through before
    // the host's list is read.
    settle();
    EXPECT_EQ(host.calls.back().method, u"cancel"_s);
    int errors = 0;
    for (const auto& e : logged())
        errors += e.cat == u"error" && e.action == u"transcriber";
    // Only a lower bound is checked, so the test does not depend on how many of the failed calls
    // are logged.
    EXPECT_GE(errors, 1);
    // These two give their fixed answers although the host fails whatever it is asked.
    EXPECT_TRUE(transcriber.authorize());
    EXPECT_EQ(transcriber.downloadPack(u"en"_s), u"settings"_s);
}

} // namespace
} // namespace velkani::test
