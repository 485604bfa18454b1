// A captured video track for real, from a test source through the VP8
// encoder: the rate control of the main thread never waits on a busy
// encoder (which holds its lock for as long as a frame takes), so the
// pictures the main thread draws keep coming; and the rate it asks for is
// the rate the encoder sends at.

#include "app/calls/gst/gst_local_track.h"
#include "tests/support/wait.h"

#include <gst/app/gstappsink.h>

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::gst {
namespace {

// A camera of noise, which no encoder makes small, at `width` × `height`
// and `rate` frames a second: at a large size the encoder has work for
// every moment.
CaptureSpec noiseCamera(int width, int height, int rate)
{
    CaptureSpec spec;
    spec.kind = u"video"_s;
    spec.label = u"Test noise"_s;
    spec.sourceFactory = u"videotestsrc"_s;
    spec.sourceProperties = { { "is-live", u"true"_s }, { "pattern", u"snow"_s } };
    spec.width = width;
    spec.height = height;
    spec.frameRate = rate;
    return spec;
}

// Where a track's encoded frames go, as a connection's sender takes them,
// counting their bytes.
class EncodedCounter {
public:
    EncodedCounter()
    {
        m_pipeline.reset(GST_ELEMENT(gst_object_ref_sink(
            gst_parse_launch("appsrc name=in is-live=true format=time ! appsink name=out sync=false", nullptr))));
        m_in = gst_bin_get_by_name(GST_BIN(m_pipeline.get()), "in");
        ObjectPtr<GstElement> out(gst_bin_get_by_name(GST_BIN(m_pipeline.get()), "out"));
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = [](GstAppSink* sink, gpointer data) {
            GstSample* sample = gst_app_sink_pull_sample(sink);
            if (!sample)
                return GST_FLOW_EOS;
            static_cast<EncodedCounter*>(data)->m_bytes += gst_buffer_get_size(gst_sample_get_buffer(sample));
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(out.get()), &callbacks, this, nullptr);
        gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING);
    }
    ~EncodedCounter()
    {
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
        gst_object_unref(m_in);
    }
    GstAppSrc* input() const { return GST_APP_SRC(m_in); }
    // The bytes sent over `span` of real time.
    quint64 bytesOver(std::chrono::milliseconds span)
    {
        const quint64 before = m_bytes;
        test::waitUntil([] { return false; }, span);
        return m_bytes - before;
    }

private:
    ObjectPtr<GstElement> m_pipeline;
    GstElement* m_in = nullptr;
    std::atomic<quint64> m_bytes { 0 };
};

class GstLocalTrackTest : public testing::Test {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

TEST_F(GstLocalTrackTest, the_rate_is_set_and_read_without_waiting_on_a_busy_encoder)
{
    GstLocalTrack track(noiseCamera(3840, 2160, 30));
    int previews = 0;
    QObject::connect(&track, &MediaStreamTrack::frame, [&] { ++previews; });
    ASSERT_TRUE(test::waitUntil([&] { return previews >= 3; }, 20s)) << "the camera showed nothing";
    // Each call as the connection's rate control makes them, every few
    // milliseconds while the encoder is at work on frame after frame.
    std::vector<qint64> took;
    QElapsedTimer clock;
    for (int round = 0; round < 21; ++round) {
        clock.start();
        track.setBitrate(track.bitrate() == 300'000 ? 400'000 : 300'000);
        took.push_back(clock.elapsed());
        test::waitUntil([] { return false; }, 10ms);
    }
    // The median: a loaded machine may hold up any one call for a while.
    std::nth_element(took.begin(), took.begin() + 10, took.end());
    EXPECT_LT(took[10], 20) << "a rate call waited " << took[10] << " ms on the encoder";
    const int before = previews;
    EXPECT_TRUE(test::waitUntil([&] { return previews > before + 3; }, 10s)) << "the preview stopped";
}

TEST_F(GstLocalTrackTest, the_encoder_sends_at_the_rate_set)
{
    // Small noise: far more detail than 100 kbit/s carries, and about the
    // start rate's worth.
    GstLocalTrack track(noiseCamera(64, 36, 24));
    EncodedCounter counter;
    track.addOutput(counter.input());
    ASSERT_TRUE(test::waitUntil([&] { return counter.bytesOver(200ms) > 0; }, 20s)) << "nothing was encoded";
    const quint64 started = counter.bytesOver(2s);
    track.setBitrate(100'000);
    EXPECT_EQ(track.bitrate(), 100'000);
    // The rate control settles within a second at the new rate.
    counter.bytesOver(1s);
    const quint64 lowered = counter.bytesOver(2s);
    track.removeOutput(counter.input());
    EXPECT_LT(lowered * 2, started) << started << " bytes at the start rate, " << lowered << " at 100 kbit/s";
    EXPECT_GT(lowered, 100'000u / 8) << "at 100 kbit/s for 2 s";
}

} // namespace
} // namespace velkani::gst
