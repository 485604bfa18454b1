#pragma once

// A received track: what one transceiver of a connection decodes. Video
// frames arrive from the connection's streaming thread and are emitted on
// the main thread.

#include "app/calls/gst/frame_seal_element.h"
#include "app/calls/gst/gst_handles.h"
#include "app/calls/media/media_stream.h"

#include <QUuid>

#include <atomic>

namespace velkani::gst {

// What the streaming thread of one receiving branch shares with the main
// thread: the opening control, the source's SSRC and what was decoded.
struct ReceiveSlot {
    QString kind;
    SealControlPtr control = std::make_shared<FrameSealControl>();
    std::atomic<quint32> ssrc { 0 };
    // A receive branch decodes into this slot (under the connection's slot lock).
    bool branched = false;
    std::atomic<quint64> decoded { 0 };
    // The loudest channel's RMS of the decoded audio lately, 0 to 1.
    std::atomic<double> audioLevel { 0.0 };
    // Posts decoded video frames to the track, once there is one.
    GuardPtr frames = std::make_shared<MainThreadGuard>(nullptr);
};

using SlotPtr = std::shared_ptr<ReceiveSlot>;

class GstRemoteTrack final : public MediaStreamTrack {
    Q_OBJECT
public:
    explicit GstRemoteTrack(SlotPtr slot)
        : m_slot(std::move(slot)), m_id(QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        m_slot->frames->retarget(this);
    }
    ~GstRemoteTrack() override { m_slot->frames->clear(); }

    QString id() const override { return m_id; }
    QString kind() const override { return m_slot->kind; }
    QString label() const override { return m_slot->kind; }
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    void stop() override
    {
        if (!m_ended) {
            m_ended = true;
            Q_EMIT endedChanged();
        }
    }
    bool ended() const override { return m_ended; }
    void show(const QVideoFrame& frame)
    {
        if (m_enabled)
            Q_EMIT this->frame(frame, 0);
    }

private:
    SlotPtr m_slot;
    QString m_id;
    bool m_enabled = true;
    bool m_ended = false;
};

} // namespace velkani::gst
