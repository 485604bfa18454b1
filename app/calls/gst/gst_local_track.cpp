/*
 * Captures one audio or video source, encodes it once and pushes copies of each encoded frame to
 * the attached appsrcs; video also yields raw preview frames. build() launches a pipeline from
 * text and finds its elements by name, release() takes it down, and switchSource() does both while
 * outputs, enabled state and wanted bitrate stay. Encoding callbacks run on streaming threads:
 * they share the outputs under m_outputsMutex and reach the main thread through the guard.
 */
#include "app/calls/gst/gst_local_track.h"

#include "app/calls/gst/gst_error.h"
#include "app/calls/gst/gst_video_frames.h"

#include <gst/video/video.h>

#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani::gst {

namespace {

// Both rates are in bits per second, the unit of opusenc's and vp8enc's properties.
constexpr int kAudioBitrate = 32'000;
constexpr int kVideoStartBitrate = 800'000;

int startBitrate(const QString& kind)
{
    return kind == u"audio"_s ? kAudioBitrate : kVideoStartBitrate;
}

const char* bitrateProperty(const QString& kind)
{
    return kind == u"audio"_s ? "bitrate" : "target-bitrate";
}

QString flag(bool on)
{
    return on ? u"true"_s : u"false"_s;
}

// build() looks up src, enc, gate, out and preview by these names, so a rename must be made in
// both places.
QString pipelineOf(const CaptureSpec& spec)
{
    if (spec.kind == u"audio"_s) {
        // Echo is cancelled against the sound the named probe hears. With an empty echoProbe, even
        // a requested cancellation becomes echo-cancel=false probe=none.
        const bool cancelEcho = spec.echoCancellation && !spec.echoProbe.isEmpty();
        return spec.sourceFactory
            + u" name=src ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1"
              u" ! webrtcdsp echo-cancel=%1 noise-suppression=%2 gain-control=%3 probe=%4"
              u" ! volume name=gate ! audioconvert ! opusenc name=enc bitrate=%5 frame-size=20"
              u" ! appsink name=out sync=false"_s
                  .arg(flag(cancelEcho), flag(spec.noiseSuppression), flag(spec.autoGainControl),
                      spec.echoProbe.isEmpty() ? u"none"_s : spec.echoProbe)
                  .arg(kAudioBitrate);
    }
    // The gate sits before the tee, so closing it stops both encoding and preview. The leaky
    // queues drop old frames, so that a slow branch does not hold up the source or the other
    // branch. With keyframe-max-dist=120 at 30 frames a second, key frames are at most 4 seconds
    // apart.
    return spec.sourceFactory
        + u" name=src ! videoconvert ! videoscale ! videorate ! "
          u"video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1"
          u" ! valve name=gate ! tee name=split"
          u" split. ! queue max-size-buffers=2 leaky=downstream ! vp8enc name=enc deadline=1 cpu-used=8 threads=2"
          u" end-usage=cbr target-bitrate=%4 keyframe-max-dist=120 lag-in-frames=0 error-resilient=partitions"
          u" ! appsink name=out sync=false"
          u" split. ! queue max-size-buffers=1 leaky=downstream ! appsink name=preview sync=false max-buffers=1 drop=true"_s
              .arg(spec.width)
              .arg(spec.height)
              .arg(spec.frameRate)
              .arg(kVideoStartBitrate);
}

} // namespace

GstLocalTrack::GstLocalTrack(CaptureSpec spec)
    : m_spec(std::move(spec)), m_id(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_guard(std::make_shared<MainThreadGuard>(this)), m_bitrate(startBitrate(m_spec.kind))
{
    build();
}

GstLocalTrack::~GstLocalTrack()
{
    stop();
}

void GstLocalTrack::build()
{
    GError* error = nullptr;
    GstElement* parsed = gst_parse_launch(pipelineOf(m_spec).toUtf8().constData(), &error);
    // The parsed pipeline comes with a floating reference; sinking it gives m_pipeline a reference
    // it can release.
    m_pipeline.reset(parsed ? GST_ELEMENT(gst_object_ref_sink(parsed)) : nullptr);
    // A parse can return both a pipeline and an error, so the error alone decides. The text is
    // copied before the error is freed.
    if (error) {
        const std::string why = error->message;
        g_error_free(error);
        m_pipeline.reset();
        throw GstRefused("capture pipeline: " + why);
    }
    auto* bin = GST_BIN(m_pipeline.get());
    ObjectPtr<GstElement> source(gst_bin_get_by_name(bin, "src"));
    // Parses the text into the property's own type, so numbers and enums can be given as strings
    // too.
    for (const auto& [name, value] : m_spec.sourceProperties)
        gst_util_set_object_arg(G_OBJECT(source.get()), name.constData(), value.toUtf8().constData());
    // This lookup and the one for the gate return references that are kept raw until release()
    // drops them.
    m_encoder = gst_bin_get_by_name(bin, "enc");
    // The pipeline starts at the start rate; a rate set before (a switched
    // source keeps it) is applied with the first frame.
    m_appliedBitrate = startBitrate(m_spec.kind);
    ObjectPtr<GstPad> encoderIn(gst_element_get_static_pad(m_encoder, "sink"));
    gst_pad_add_probe(encoderIn.get(), GST_PAD_PROBE_TYPE_BUFFER, &GstLocalTrack::onEncoderInput, this, nullptr);
    m_valve = gst_bin_get_by_name(bin, "gate");
    GstAppSinkCallbacks encoded {};
    encoded.new_sample = &GstLocalTrack::onEncoded;
    ObjectPtr<GstElement> out(gst_bin_get_by_name(bin, "out"));
    gst_app_sink_set_callbacks(GST_APP_SINK(out.get()), &encoded, this, nullptr);
    if (ObjectPtr<GstElement> preview { gst_bin_get_by_name(bin, "preview") }) {
        GstAppSinkCallbacks previewed {};
        previewed.new_sample = &GstLocalTrack::onPreview;
        gst_app_sink_set_callbacks(GST_APP_SINK(preview.get()), &previewed, this, nullptr);
    }
    ObjectPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), &GstLocalTrack::onBusMessage, this, nullptr);
    // Set before the pipeline plays, so a disabled track lets no first frames through, and a
    // rebuilt gate takes over the earlier choice.
    setEnabled(m_enabled);
    if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // A failed start ends the track, also when it comes from switchSource().
        stop();
        throw GstRefused("capture pipeline did not start");
    }
}

void GstLocalTrack::release()
{
    if (!m_pipeline)
        return;
    // Going to NULL waits for the streaming threads, so the callbacks holding a raw `this` no
    // longer run afterwards. It must therefore not be called from one of those threads.
    gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    if (m_encoder)
        gst_object_unref(m_encoder);
    if (m_valve)
        gst_object_unref(m_valve);
    m_encoder = nullptr;
    m_valve = nullptr;
    m_pipeline.reset();
}

void GstLocalTrack::switchSource(QString factory, std::vector<std::pair<QByteArray, QString>> properties)
{
    // The old source is shut down before the new one opens, so both may use the same device.
    release();
    m_spec.sourceFactory = std::move(factory);
    m_spec.sourceProperties = std::move(properties);
    build();
    requestKeyFrame();
}

void GstLocalTrack::stop()
{
    m_guard->clear();
    // Comes before the outputs are locked: onEncoded takes that mutex, and holding it while
    // waiting for its thread would deadlock.
    release();
    {
        std::lock_guard lock(m_outputsMutex);
        m_outputs.clear();
    }
    // The destructor calls stop() again, but endedChanged is emitted once.
    if (!m_ended) {
        m_ended = true;
        Q_EMIT endedChanged();
    }
}

void GstLocalTrack::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!m_valve)
        return;
    // A muted volume still passes silence to the encoder, so audio frames go on; a dropping valve
    // passes no video at all.
    if (m_spec.kind == u"audio"_s)
        g_object_set(m_valve, "mute", !enabled, nullptr);
    else
        g_object_set(m_valve, "drop", !enabled, nullptr);
}

// Describes what the encoders in pipelineOf() produce, mono Opus at 48000 Hz or VP8, so the two
// must change together.
CapsPtr GstLocalTrack::encodedCaps(const QString& kind)
{
    return CapsPtr(gst_caps_from_string(kind == u"audio"_s
            ? "audio/x-opus, channels=(int)1, rate=(int)48000, channel-mapping-family=(int)0"
            : "video/x-vp8"));
}

// No reference is taken, so the caller keeps `sink` alive until it is removed. A new output joins
// mid-stream, and VP8 frames build on earlier ones, hence the request for a key frame.
void GstLocalTrack::addOutput(GstAppSrc* sink)
{
    {
        std::lock_guard lock(m_outputsMutex);
        m_outputs.push_back(sink);
    }
    requestKeyFrame();
}

void GstLocalTrack::removeOutput(GstAppSrc* sink)
{
    // onEncoded pushes under this mutex, so once this returns no push to `sink` is still running.
    std::lock_guard lock(m_outputsMutex);
    m_outputs.erase(std::remove(m_outputs.begin(), m_outputs.end(), sink), m_outputs.end());
}

void GstLocalTrack::requestKeyFrame()
{
    if (!m_encoder || m_spec.kind != u"video"_s)
        return;
    ObjectPtr<GstPad> pad(gst_element_get_static_pad(m_encoder, "src"));
    // The request travels upstream, so it enters the encoder at its source pad.
    gst_pad_send_event(pad.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

int GstLocalTrack::bitrate() const
{
    return m_bitrate;
}

void GstLocalTrack::setBitrate(int bitsPerSecond)
{
    // Only stored here; onEncoderInput applies it with the next frame, which for disabled video
    // comes after enabling.
    m_bitrate = bitsPerSecond;
}

GstPadProbeReturn GstLocalTrack::onEncoderInput(GstPad* pad, GstPadProbeInfo*, gpointer data)
{
    // On the encoder's streaming thread, before it takes the frame: its lock is free.
    auto* self = static_cast<GstLocalTrack*>(data);
    // Read once, so that the comparison, the record and the property agree. With 800000 applied
    // and 500000 wanted, the next frame sets 500000 and later ones skip this.
    const int wanted = self->m_bitrate;
    if (wanted != self->m_appliedBitrate) {
        self->m_appliedBitrate = wanted;
        ObjectPtr<GstElement> encoder(gst_pad_get_parent_element(pad));
        g_object_set(encoder.get(), bitrateProperty(self->m_spec.kind), wanted, nullptr);
    }
    return GST_PAD_PROBE_OK;
}

GstFlowReturn GstLocalTrack::onEncoded(GstAppSink* sink, gpointer data)
{
    auto* self = static_cast<GstLocalTrack*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    {
        std::lock_guard lock(self->m_outputsMutex);
        for (GstAppSrc* output : self->m_outputs) {
            // Each connection's pipeline stamps the frame on its own clock.
            GstBuffer* copy = gst_buffer_copy(buffer);
            // The copy shares the encoded bytes but has its own timestamps, so clearing them
            // leaves the other outputs' copies alone.
            GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
            GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
            // The push takes over the copy, so it is not released here.
            gst_app_src_push_buffer(output, copy);
        }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstBusSyncReply GstLocalTrack::onBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    // A source that fails while capturing (a camera unplugged, a screen
    // that went away) ends the track; nothing else of the bus is read.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        auto* self = static_cast<GstLocalTrack*>(data);
        // Posted, not called: stop() waits for the streaming threads, and this handler may be
        // running on one.
        self->m_guard->post([self] { self->stop(); });
    }
    return GST_BUS_DROP;
}

GstFlowReturn GstLocalTrack::onPreview(GstAppSink* sink, gpointer data)
{
    auto* self = static_cast<GstLocalTrack*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    QVideoFrame frame = videoFrameOf(sample);
    gst_sample_unref(sample);
    self->m_guard->post([self, frame] { Q_EMIT self->frame(frame, 0); });
    return GST_FLOW_OK;
}

} // namespace velkani::gst
