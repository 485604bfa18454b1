// The app's side of the host's call recorder against a fake host, the call
// video bridges as this desktop has them, and the compositor's geometry and
// time stamps against an independent evaluation in Python.

#include "app/platform/call_recorder.h"
#include "app/platform/call_video.h"
#include "tests/platform/host_fixture.h"
#include "tests/support/python_oracle.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

const QString kRecorderChannel = u"velkani/call_recorder"_s;

class CallRecordingBridges : public HostFixture {
protected:
    // The recorder is one object for the whole process, while the messenger it is given belongs to
    // a pipe that ends with the test. Clearing it keeps the recorder from holding a dead
    // messenger, and lets a later test start with no host set.
    void TearDown() override { CallRecorder::instance().setMessenger(nullptr); }
};

} // namespace

TEST_F(CallRecordingBridges, start_names_the_path_and_a_failure_gives_the_hosts_message_or_its_code)
{
    FakeChannel& host = serve(kRecorderChannel);
    CallRecorder& recorder = CallRecorder::instance();
    // The channel is already served here, so the answer comes from the messenger not being set
    // yet. This relies on the TearDown of the test before.
    EXPECT_EQ(await(recorder.start(u"/x.wav"_s)), u"start_fail"_s) << "no host yet";
    recorder.setMessenger(&app);
    host.answer = [](const MethodCall&) { return MethodResult::success(true); };
    EXPECT_EQ(await(recorder.start(u"/tmp/rec-0011aabb.wav"_s)), std::nullopt);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].method, u"start"_s);
    // The whole map is compared, so an extra argument would fail the test just as a missing path
    // would.
    EXPECT_EQ(args(host.calls[0]), (EncodableMap { { u"path"_s, u"/tmp/rec-0011aabb.wav"_s } }));
    // Three kinds of refusal follow. An error with a message gives the message, an error with only
    // a code gives the code, and a method the host lacks gives the same "start_fail" as no host at
    // all.
    host.answer
        = [](const MethodCall&) { return MethodResult::error(u"open_fail"_s, u"call recorder could not start"_s); };
    EXPECT_EQ(await(recorder.start(u"/a.wav"_s)), u"call recorder could not start"_s);
    host.answer = [](const MethodCall&) { return MethodResult::error(u"busy"_s); };
    EXPECT_EQ(await(recorder.start(u"/a.wav"_s)), u"busy"_s);
    host.answer = [](const MethodCall&) { return MethodResult::notImplemented(); };
    EXPECT_EQ(await(recorder.start(u"/a.wav"_s)), u"start_fail"_s);
}

TEST_F(CallRecordingBridges, stop_gives_the_recorded_ms_and_available_keeps_a_yes)
{
    FakeChannel& host = serve(kRecorderChannel);
    CallRecorder& recorder = CallRecorder::instance();
    recorder.setMessenger(&app);
    host.answer = [](const MethodCall& call) {
        if (call.method == u"stop"_s)
            return MethodResult::success(EncodableMap { { u"ms"_s, std::int64_t(2480) } });
        return MethodResult::success(false);
    };
    EXPECT_EQ(await(recorder.stop()), 2480);
    EXPECT_FALSE(await(recorder.available()));
    // Now stop answers with a map that has no "ms" entry, which must come back as no duration
    // rather than as 0.
    host.answer = [](const MethodCall& call) {
        return call.method == u"stop"_s ? MethodResult::success(EncodableMap {}) : MethodResult::success(true);
    };
    EXPECT_EQ(await(recorder.stop()), std::nullopt);
    // The earlier no was not kept, so this asks the host again and gets its new yes. From here on
    // the yes is held in the singleton.
    EXPECT_TRUE(await(recorder.available()));
    // Counted after the yes, so that an unchanged count below proves the next available() never
    // reached the host, which would now answer with an error.
    const std::size_t asked = host.calls.size();
    host.answer = [](const MethodCall&) { return MethodResult::error(u"gone"_s); };
    EXPECT_TRUE(await(recorder.available())) << "a yes is kept";
    EXPECT_EQ(host.calls.size(), asked);
    EXPECT_EQ(await(recorder.stop()), std::nullopt);
    EXPECT_TRUE(wasLogged(u"error", u"call_recorder"));
}

TEST_F(CallRecordingBridges, the_video_bridges_answer_unsupported_without_calling_the_host)
{
    // Both channels are served although no call is expected: a bridge that did call the host would
    // leave an entry in these lists.
    FakeChannel& group = serve(u"velkani/group_call_video"_s);
    FakeChannel& video = serve(u"velkani/call_video"_s);
    EXPECT_EQ(await(CallComposite::start(u"/tmp/rcomp-1.mp4"_s)), u"unsupported"_s);
    EXPECT_EQ(await(GroupCallVideo::start(u"/tmp/g.mp4"_s, 1280, 720)), u"unsupported"_s);
    // Sixteen bytes are a 2 by 2 picture at four bytes per pixel. The call gives nothing to await,
    // so only the settle() below would let a stray message show up.
    GroupCallVideo::pushFrame(QByteArray(16, '\0'), 2, 2, 0);
    EXPECT_EQ(await(GroupCallVideo::stop()), u"unsupported"_s);
    EXPECT_EQ(await(CallVideo::thumb(u"/v.mp4"_s, u"/t.jpg"_s)), u"unsupported"_s);
    EXPECT_EQ(await(CallVideo::remux(u"/v.mp4"_s, u"/a.wav"_s, u"/o.mp4"_s)), u"unsupported"_s);
    settle();
    EXPECT_TRUE(group.calls.empty());
    EXPECT_TRUE(video.calls.empty());
}

TEST_F(CallRecordingBridges, time_stamps_and_the_inset_match_an_independent_evaluation)
{
    // The values rise but are uneven, and 1000 comes twice, so the stamps are also tried where the
    // elapsed time stands still.
    const std::vector<qint64> elapsed { 200, 390, 450, 1000, 1000, 1090, 3310 };
    const std::vector<std::pair<int, int>> sizes { { 1280, 720 }, { 720, 1280 }, { 333, 517 } };
    Json request { { "grid", elapsed }, { "inset", Json::array() } };
    for (const auto& [w, h] : sizes)
        request["inset"].push_back(Json::array({ w, h }));
    const OracleRun run = runPythonOracle(u"tests/platform/oracle/call_video_oracle.py"_s, request);
    // Stops here if the script failed, showing its error output, because the lookups below need
    // its answer.
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    std::vector<qint64> stamps;
    qint64 last = -1;
    // Each stamp is passed back in as the last one, so the results depend on the order of the
    // calls. The -1 at the start means that no stamp has been given yet.
    for (const qint64 ms : elapsed)
        stamps.push_back(last = CallComposite::gridPtsUs(ms, last));
    EXPECT_EQ(stamps, run.output.at("grid").get<std::vector<qint64>>());
    // Written out as well, so that an error shared by the app and the script cannot pass. 390 ms
    // becomes 400'000 µs and 450 ms becomes 600'000 µs, while 200 and 1000 ms keep their exact
    // times.
    EXPECT_EQ((std::vector<qint64>(stamps.begin(), stamps.begin() + 4)),
        (std::vector<qint64> { 200'000, 400'000, 600'000, 1'000'000 }));

    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const QRectF rect = CallComposite::insetRect(sizes[i].first, sizes[i].second);
        // The script gives each rectangle as x, y, width and height, in the order of the sizes
        // sent.
        const std::vector<double> want = run.output.at("inset").at(i).get<std::vector<double>>();
        EXPECT_NEAR(rect.x(), want[0], 1e-9);
        EXPECT_NEAR(rect.y(), want[1], 1e-9);
        EXPECT_NEAR(rect.width(), want[2], 1e-9);
        EXPECT_NEAR(rect.height(), want[3], 1e-9);
    }
}

TEST_F(CallRecordingBridges, frames_take_the_pictures_shape_and_the_inset_is_drawn_where_it_belongs)
{
    QImage square(400, 400, QImage::Format_RGBA8888);
    square.fill(Qt::red);
    EXPECT_EQ(CallComposite::frameSizeFor(square), QSize(720, 1280));
    EXPECT_EQ(CallComposite::frameSizeFor(QImage()), QSize(720, 1280));
    // scaled() ignores the aspect ratio by default, so this picture really is 640 by 360. Only
    // this wide one gives a landscape frame; the square and the null picture both give portrait.
    EXPECT_EQ(CallComposite::frameSizeFor(square.scaled(640, 360)), QSize(1280, 720));

    QImage local(300, 400, QImage::Format_RGBA8888);
    local.fill(Qt::blue);
    const QImage frame = CallComposite::compose(1280, 720, square, local, true);
    ASSERT_EQ(frame.size(), QSize(1280, 720));
    // The point tells covering from fitting. Covering scales the 400 pixel square by 3.2 to 1280
    // by 1280 and crops it, whereas fitting would make it 720 wide, starting at x = 280, and leave
    // x = 100 bare.
    EXPECT_EQ(frame.pixelColor(100, 600), QColor(Qt::red)) << "the main picture covers the frame";
    // The point is taken from insetRect() itself, so this checks that compose() draws where the
    // geometry says, whatever that place is.
    const QPointF middle = CallComposite::insetRect(1280, 720).center();
    EXPECT_EQ(frame.pixelColor(middle.toPoint()), QColor(Qt::blue));
    // Without pictures: the dark ground.
    EXPECT_EQ(CallComposite::compose(720, 1280, QImage(), QImage(), false).pixel(5, 5), 0xFF101010u);
}

} // namespace velkani::test
