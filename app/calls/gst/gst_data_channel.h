#pragma once

// A data channel of webrtcbin behind the app's interface; its signals come
// from GStreamer's threads and are delivered on the main thread.

#include "app/calls/gst/gst_handles.h"
#include "app/calls/media/data_channel.h"

#include <gst/webrtc/webrtc.h>

#include <QPointer>

#include <memory>

namespace velkani::gst {

class GstDataChannel;

// The wrapper a channel's messages go to once it exists.
using ChannelTarget = std::shared_ptr<QPointer<GstDataChannel>>;

class GstDataChannel final : public DataChannel {
    Q_OBJECT
public:
    // Takes a reference of its own to `channel`. A channel the peer opened
    // may carry messages before its wrapper is made on the main thread:
    // `hookEarly` takes them from the start, posted through `guard` in
    // order, and the wrapper made with the returned target receives them.
    explicit GstDataChannel(GstWebRTCDataChannel* channel, ChannelTarget early = nullptr);
    static ChannelTarget hookEarly(GstWebRTCDataChannel* channel, const GuardPtr& guard);
    ~GstDataChannel() override;

    QString label() const override { return m_label; }
    QString protocol() const override { return m_protocol; }
    bool ordered() const override { return m_ordered; }
    int id() const override;
    DataChannelState state() const override { return m_state; }
    quint64 bufferedAmount() const override;
    void send(const QString& text) override;
    void send(const QByteArray& binary) override;
    void close() override;

private:
    void refreshState();

    GObjectPtr<GstWebRTCDataChannel> m_channel;
    GuardPtr m_guard;
    QString m_label;
    QString m_protocol;
    bool m_ordered = true;
    DataChannelState m_state = DataChannelState::connecting;
};

} // namespace velkani::gst
