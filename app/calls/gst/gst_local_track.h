#pragma once

// A captured track: its own pipeline from the source (microphone, camera,
// screen or a test source) through the encoder, whose encoded frames fan
// out to every sender that carries the track. One capture serves any number
// of connections, so a group call opens the microphone once for all legs.

#include "app/calls/gst/gst_handles.h"
#include "app/calls/media/media_stream.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace velkani::gst {

struct CaptureSpec {
    QString kind;
    QString label;
    // The source element's factory (one of the engine's own) and its
    // properties, set as typed values, never parsed into the pipeline.
    QString sourceFactory;
    std::vector<std::pair<QByteArray, QString>> sourceProperties;
    bool echoCancellation = true;
    bool noiseSuppression = true;
    bool autoGainControl = true;
    int width = 640;
    int height = 360;
    int frameRate = 24;
    // The echo probe the microphone's echo canceller listens to.
    QString echoProbe;
    // Held while the track lives: what the source reads from (the portal's
    // session and PipeWire connection).
    std::shared_ptr<const void> keepAlive;
};

class GstLocalTrack final : public MediaStreamTrack {
    Q_OBJECT
public:
    // Starts capturing; throws GstRefused when the pipeline does not start.
    explicit GstLocalTrack(CaptureSpec spec);
    ~GstLocalTrack() override;

    QString id() const override { return m_id; }
    QString kind() const override { return m_spec.kind; }
    QString label() const override { return m_spec.label; }
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;
    void stop() override;
    bool ended() const override { return m_ended; }

    // Caps of the encoded frames.
    static CapsPtr encodedCaps(const QString& kind);

    // Encoded frames go to `sink` from now on (a keyframe first for video).
    void addOutput(GstAppSrc* sink);
    void removeOutput(GstAppSrc* sink);
    void requestKeyFrame();
    int bitrate() const;
    void setBitrate(int bitsPerSecond);
    // Captures from another source of the same kind, keeping the senders.
    void switchSource(QString factory, std::vector<std::pair<QByteArray, QString>> properties);
    const CaptureSpec& spec() const { return m_spec; }

private:
    void build();
    void release();
    static GstPadProbeReturn onEncoderInput(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    static GstFlowReturn onEncoded(GstAppSink* sink, gpointer self);
    static GstFlowReturn onPreview(GstAppSink* sink, gpointer self);
    static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer self);

    CaptureSpec m_spec;
    QString m_id;
    bool m_enabled = true;
    bool m_ended = false;
    GuardPtr m_guard;
    ObjectPtr<GstElement> m_pipeline;
    GstElement* m_encoder = nullptr;
    GstElement* m_valve = nullptr;
    // The encoder holds its lock for as long as it encodes a frame, and a
    // busy one takes it back at once: a rate set from the main thread could
    // wait there for seconds. The wanted rate is kept here and the encoder's
    // own streaming thread applies it between frames.
    std::atomic<int> m_bitrate;
    int m_appliedBitrate = 0;
    std::mutex m_outputsMutex;
    std::vector<GstAppSrc*> m_outputs;
};

} // namespace velkani::gst
