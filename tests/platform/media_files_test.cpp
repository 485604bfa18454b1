/*
 * Checks the arguments that the video and file bridges send to the host and what they make of its
 * answers, including failures. Each test serves a channel, sets the fake host's answer, awaits a
 * bridge call and then reads the recorded call by its index, so the order of the calls matters.
 * Failures reach the caller as an empty result or false and leave an entry in the event log, whose
 * contents are checked too.
 */
#include "app/platform/file_bridge.h"
#include "app/platform/video_trim.h"
#include "tests/platform/host_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class MediaFilesTest : public HostFixture { };

TEST_F(MediaFilesTest, video_calls_carry_integer_times_and_read_their_answers)
{
    FakeChannel& host = serve(u"velkani/video"_s);
    host.answer = [](const MethodCall& call) {
        if (call.method == u"trim")
            return MethodResult::success(u"/cut.mp4"_s);
        return MethodResult::success(EncodableList { u"/f1.jpg"_s, u"/f2.jpg"_s });
    };
    VideoTrim video(app);
    EXPECT_EQ(await(video.trim(u"/in.mp4"_s, 1500, 9000)), u"/cut.mp4"_s);
    // Compared as a whole, with the times as 64-bit integers, so a time sent as a fraction or an
    // extra entry would show.
    EXPECT_EQ(args(host.calls[0]),
        (EncodableMap {
            { u"path"_s, u"/in.mp4"_s }, { u"startMs"_s, std::int64_t(1500) }, { u"endMs"_s, std::int64_t(9000) } }));
    EXPECT_EQ(await(video.frames(u"/in.mp4"_s, 2)), (QStringList { u"/f1.jpg"_s, u"/f2.jpg"_s }));
    EXPECT_EQ(args(host.calls[1]), (EncodableMap { { u"path"_s, u"/in.mp4"_s }, { u"count"_s, 2 } }));
}

TEST_F(MediaFilesTest, video_failures_are_logged_and_answer_none_or_nothing)
{
    VideoTrim video(app); // no host handler at all
    // The host has no handler on this channel, which reaches the caller as no value, and for
    // frames as an empty list, not as an exception.
    EXPECT_EQ(await(video.trim(u"/in.mp4"_s, 0, 10)), std::nullopt);
    EXPECT_TRUE(await(video.frames(u"/in.mp4"_s, 3)).isEmpty());
    EXPECT_TRUE(wasLogged(u"error", u"video_trim"));
}

TEST_F(MediaFilesTest, copy_file_adds_each_pixel_entry_only_when_given)
{
    FakeChannel& host = serve(u"velkani/files"_s);
    host.answer = [](const MethodCall&) { return MethodResult::success(true); };
    FileBridge files(app);
    // One pixel of four bytes with a height but no width: the map below has "h" and no "w", not a
    // null "w".
    EXPECT_TRUE(await(files.copyFile(u"/p.png"_s, u"image/png"_s, QByteArray("\x01\x02\x03\x04", 4), std::nullopt, 1)));
    EXPECT_EQ(args(host.calls[0]),
        (EncodableMap { { u"path"_s, u"/p.png"_s }, { u"mime"_s, u"image/png"_s },
            { u"rgba"_s, QByteArray("\x01\x02\x03\x04", 4) }, { u"h"_s, 1 } }));
    EXPECT_TRUE(await(files.open(u"/p.png"_s, u"image/png"_s)));
    EXPECT_TRUE(await(files.openWith(u"/p.png"_s, u"image/png"_s)));
    // The third call, after copyFile and open on the same channel.
    EXPECT_EQ(host.calls[2].method, u"openWith"_s);
    EXPECT_EQ(args(host.calls[2]), (EncodableMap { { u"path"_s, u"/p.png"_s }, { u"mime"_s, u"image/png"_s } }));
}

TEST_F(MediaFilesTest, clipboard_file_needs_a_path_and_fills_missing_texts)
{
    FakeChannel& host = serve(u"velkani/files"_s);
    EncodableValue answer;
    // The answer is captured by reference, so assigning to it changes what the host says next
    // without setting a new handler.
    host.answer = [&answer](const MethodCall&) { return MethodResult::success(answer); };
    FileBridge files(app);
    answer = EncodableMap { { u"path"_s, u"/clip.png"_s }, { u"mime"_s, u"image/png"_s } };
    // The host left one text out, and it comes back as an empty string instead of making the whole
    // answer void.
    EXPECT_EQ(await(files.clipboardFile()), (ClipboardFile { u"image/png"_s, QString(), u"/clip.png"_s }));
    EXPECT_TRUE(host.calls[0].arguments.isNull());
    // An empty path is treated like no file at all, the same as the null answer after it.
    answer = EncodableMap { { u"path"_s, u""_s }, { u"mime"_s, u"image/png"_s } };
    EXPECT_EQ(await(files.clipboardFile()), std::nullopt);
    answer = EncodableValue();
    EXPECT_EQ(await(files.clipboardFile()), std::nullopt);
    EXPECT_FALSE(await(files.open(u"/x"_s, u"text/plain"_s))); // an empty answer is false
    // An empty clipboard or an empty answer is a normal outcome, so none of the calls above may
    // log a failure.
    EXPECT_TRUE(logged().empty());
}

TEST_F(MediaFilesTest, file_failures_log_only_the_method_and_the_error_kind)
{
    FakeChannel& host = serve(u"velkani/files"_s);
    // The error text repeats the user's path on purpose. The exact comparisons of the log data
    // below fail if any of that text is logged.
    host.answer = [](const MethodCall&) { return MethodResult::error(u"io"_s, u"/home/someone/secret.pdf"_s); };
    FileBridge files(app);
    EXPECT_FALSE(await(files.open(u"/home/someone/secret.pdf"_s, u"application/pdf"_s)));
    EXPECT_EQ(await(files.clipboardFile()), std::nullopt);
    const auto events = logged();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].cat, u"files"_s);
    EXPECT_EQ(events[0].action, u"fail"_s);
    EXPECT_EQ(*events[0].data, (Json { { "m", "open" }, { "err", "ChannelCallError" } }));
    EXPECT_EQ(*events[1].data, (Json { { "m", "clipboardFile" }, { "err", "ChannelCallError" } }));

    FileBridge unserved(pipe.appEnd());
    // The channel still has its handler, but the reply says the method is not implemented. That is
    // logged as another kind of error than one the host reports.
    host.answer = [](const MethodCall&) { return MethodResult::notImplemented(); };
    EXPECT_FALSE(await(unserved.copyFile(u"/a"_s, u"text/plain"_s)));
    EXPECT_EQ(logged().back().data->at("err"), "MissingHandlerError");
}

} // namespace
} // namespace velkani::test
