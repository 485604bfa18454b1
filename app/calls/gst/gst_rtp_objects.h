/*
 * Adapts one webrtcbin transceiver to the app's RTP interfaces. The transceiver wrapper holds a
 * reference on the native object and shares ownership of its sender and receiver. The sender keeps
 * the outgoing track with its source and sealing control, and the receiver exposes what its slot
 * decodes as a track.
 */
#pragma once

// Senders, receivers and transceivers of a webrtcbin connection.

#include "app/calls/gst/frame_seal_element.h"
#include "app/calls/gst/gst_handles.h"
#include "app/calls/gst/gst_remote_track.h"
#include "app/calls/media/rtp.h"

#include <gst/app/gstappsrc.h>
#include <gst/webrtc/webrtc.h>

namespace velkani::gst {

class GstPeerConnection;

class GstSender final : public RtpSender {
public:
    GstSender(QString id, QString kind, std::weak_ptr<GstPeerConnection> connection)
        : m_id(std::move(id)), m_kind(std::move(kind)), m_connection(std::move(connection))
    {
    }

    QString id() const override { return m_id; }
    TrackPtr track() const override { return m_track; }
    QCoro::Task<> replaceTrack(TrackPtr track) override;
    void setStreams(QStringList streamIds) override { m_streamIds = std::move(streamIds); }

    QString kind() const { return m_kind; }
    QStringList streamIds() const { return m_streamIds; }
    // Null when there is no track or it is of another class, so callers must check.
    GstLocalTrack* localTrack() const { return dynamic_cast<GstLocalTrack*>(m_track.get()); }

    TrackPtr m_track;
    // Borrowed: this object neither references nor releases the source.
    GstAppSrc* source = nullptr;
    quint32 ssrc = 0;
    SealControlPtr control = std::make_shared<FrameSealControl>();

private:
    QString m_id;
    QString m_kind;
    QStringList m_streamIds;
    // Weak because the connection holds its senders by shared pointer; a strong one would be a
    // cycle.
    std::weak_ptr<GstPeerConnection> m_connection;
};

class GstReceiver final : public RtpReceiver {
public:
    // The slot is copied into m_slot and only then moved into the track, which relies on m_slot
    // being declared before m_track. Building the track also retargets the slot's frame guard to
    // it, so a slot must not be given to a second receiver.
    GstReceiver(QString id, SlotPtr slot)
        : m_id(std::move(id)), m_slot(slot), m_track(std::make_shared<GstRemoteTrack>(std::move(slot)))
    {
    }
    QString id() const override { return m_id; }
    TrackPtr track() const override { return m_track; }
    const SlotPtr& slot() const { return m_slot; }

private:
    QString m_id;
    SlotPtr m_slot;
    TrackPtr m_track;
};

class GstTransceiver final : public RtpTransceiver {
public:
    GstTransceiver(GstWebRTCRTPTransceiver* transceiver, QString kind, std::shared_ptr<GstSender> sender,
        std::shared_ptr<GstReceiver> receiver)
        : m_transceiver(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(transceiver))), m_kind(std::move(kind)),
          m_sender(std::move(sender)), m_receiver(std::move(receiver))
    {
    }

    QString mid() const override;
    QString kind() const override { return m_kind; }
    SenderPtr sender() const override { return m_sender; }
    ReceiverPtr receiver() const override { return m_receiver; }
    TransceiverDirection direction() const override;
    void setDirection(TransceiverDirection direction) override;

    // Set once a description was applied with it in place.
    bool described = false;
    // Borrowed; the wrapper's reference keeps it valid while the wrapper lives.
    GstWebRTCRTPTransceiver* native() const { return m_transceiver.get(); }
    const std::shared_ptr<GstReceiver>& gstReceiver() const { return m_receiver; }
    const std::shared_ptr<GstSender>& gstSender() const { return m_sender; }

private:
    ObjectPtr<GstWebRTCRTPTransceiver> m_transceiver;
    QString m_kind;
    std::shared_ptr<GstSender> m_sender;
    std::shared_ptr<GstReceiver> m_receiver;
};

} // namespace velkani::gst
