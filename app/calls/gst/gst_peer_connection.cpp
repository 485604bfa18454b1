/*
 * Runs one peer connection as a GStreamer pipeline around webrtcbin. Each sender has a branch from
 * an appsrc through frame sealing and RTP payloading into webrtcbin, and each incoming pad gets a
 * branch that opens, decodes and hands on the frames. Callbacks on GStreamer's threads post to the
 * connection through m_guard, while the receive slots are shared directly, their table guarded by
 * m_slotsMutex. Descriptions pass through describe and applyDescription, which also finish an ICE
 * restart and announce tracks that were waiting. Two timers adapt the video bitrate and watch for
 * media that has stopped arriving.
 */
#include "app/calls/gst/gst_peer_connection.h"

#include "app/calls/gst/gst_audio_output.h"
#include "app/calls/gst/gst_bitrate.h"
#include "app/calls/gst/gst_data_channel.h"
#include "app/calls/gst/gst_error.h"
#include "app/calls/gst/gst_promise.h"
#include "app/calls/gst/gst_rtp_objects.h"
#include "app/calls/gst/gst_stats.h"
#include "app/calls/gst/gst_video_frames.h"
#include "app/crypto/primitives/random.h"

#include <gst/app/gstappsink.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <nice/agent.h>

#include <QCoro/QCoroTask>
#include <QUrl>

#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani::gst {

namespace {

using ConnectionHook = Hook<GstPeerConnection>;

// Both numbers lie in RTP's dynamic range. makeSender gives the payloader the number that rtpCaps
// offers to the peer, so the two must come from payloadOf together.
constexpr int kAudioPayload = 97;
constexpr int kVideoPayload = 96;
constexpr auto kBitrateInterval = std::chrono::seconds(2);
// Media is looked for this often; this many looks without any means the
// path is down.
constexpr auto kInboundInterval = std::chrono::milliseconds(500);
// Six looks at 500 ms each: about three seconds without decoded media before the connection is
// reported as disconnected.
constexpr int kQuietTicks = 6;
// The bundled transport is the agent's only stream; its id is small.
constexpr guint kMaxStreamId = 16;

int payloadOf(const QString& kind)
{
    return kind == u"audio"_s ? kAudioPayload : kVideoPayload;
}

// With the SSRC in the description, the peer tells the streams of one
// bundled transport apart by their SSRC, not by arrival order.
CapsPtr rtpCaps(const QString& kind, quint32 ssrc)
{
    // Audio with SSRC 1234 gives media=audio, payload=97 and ssrc=(uint)1234. The type has to be
    // written out, as a bare number would not get the unsigned type that RTP caps use for the
    // SSRC. The clock rate is 90000 for audio as well, because rtpgstpay wraps both kinds.
    const QString caps
        = u"application/x-rtp,media=%1,encoding-name=X-GST,payload=%2,clock-rate=90000,ssrc=(uint)%3"_s.arg(kind)
              .arg(payloadOf(kind))
              .arg(ssrc);
    return CapsPtr(gst_caps_from_string(caps.toUtf8().constData()));
}

QString kindOf(GstWebRTCRTPTransceiver* transceiver)
{
    // Stays unknown, and the result empty, while webrtcbin has not settled the transceiver's kind.
    // Callers then fall back to a hint or to the media named by the pad's caps.
    GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
    g_object_get(transceiver, "kind", &kind, nullptr);
    switch (kind) {
    case GST_WEBRTC_KIND_AUDIO:
        return u"audio"_s;
    case GST_WEBRTC_KIND_VIDEO:
        return u"video"_s;
    default:
        return {};
    }
}

// The m-sections of a description, each as its lines.
std::vector<QStringList> mediaSections(const QString& sdp)
{
    // Lines before the first "m=" belong to the session part and are dropped, so a section's index
    // equals its m-line index, which several callers depend on. Trimming removes the carriage
    // return that split leaves behind.
    std::vector<QStringList> sections;
    for (const QString& line : sdp.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u"m="_s))
            sections.emplace_back();
        if (!sections.empty())
            sections.back().append(trimmed);
    }
    return sections;
}

QString attributeOf(const QStringList& section, const QString& name)
{
    // For the name "mid", the line "a=mid:0" gives "0". The first match counts, and an absent
    // attribute looks the same as an empty one.
    const QString prefix = u"a="_s + name + u":"_s;
    for (const QString& line : section) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

// The ICE user fragment of a description, from its first media section
// (all of them share one under max-bundle) or its session part.
QString iceUfragOf(const QString& sdp)
{
    for (const QString& line : sdp.split(u'\n')) {
        const QString trimmed = line.trimmed();
        // 12 is the length of "a=ice-ufrag:". applyDescription compares this value between two
        // remote descriptions to recognise an ICE restart.
        if (trimmed.startsWith(u"a=ice-ufrag:"_s))
            return trimmed.mid(12);
    }
    return {};
}

// The stream of a media section: "a=msid:<stream> <track>", or the same
// inside "a=ssrc:<ssrc> msid:<stream> <track>".
QString streamIdOf(const QStringList& section)
{
    // "a=msid:abc def" gives "abc": the stream's id is the part before the space.
    const QString direct = attributeOf(section, u"msid"_s).section(u' ', 0, 0);
    if (!direct.isEmpty())
        return direct;
    for (const QString& line : section) {
        const qsizetype at = line.startsWith(u"a=ssrc:"_s) ? line.indexOf(u" msid:"_s) : -1;
        // 6 is the length of " msid:". In "a=ssrc:7 msid:abc def" the match is at 8, so the text
        // from 14 is "abc def" and the result "abc".
        if (at >= 0)
            return line.mid(at + 6).section(u' ', 0, 0);
    }
    return {};
}

// The new state, and any value not listed, becomes `fresh`; the two mappings below do the same.
PeerConnectionState connectionStateOf(GstWebRTCPeerConnectionState state)
{
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
        return PeerConnectionState::connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
        return PeerConnectionState::connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
        return PeerConnectionState::disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
        return PeerConnectionState::failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
        return PeerConnectionState::closed;
    default:
        return PeerConnectionState::fresh;
    }
}

IceConnectionState iceStateOf(GstWebRTCICEConnectionState state)
{
    switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
        return IceConnectionState::checking;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
        return IceConnectionState::connected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
        return IceConnectionState::completed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
        return IceConnectionState::failed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
        return IceConnectionState::disconnected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
        return IceConnectionState::closed;
    default:
        return IceConnectionState::fresh;
    }
}

IceGatheringState gatheringStateOf(GstWebRTCICEGatheringState state)
{
    switch (state) {
    case GST_WEBRTC_ICE_GATHERING_STATE_GATHERING:
        return IceGatheringState::gathering;
    case GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE:
        return IceGatheringState::complete;
    default:
        return IceGatheringState::fresh;
    }
}

// "stun:host:port" or "turn:host:port?transport=udp" as webrtcbin's URIs.
QString serverUri(const QString& url, const QString& username, const QString& credential)
{
    // Anything but STUN and TURN gives an empty string, which applyIceServers passes over. STUN
    // needs no login, so the credentials are ignored there.
    const qsizetype colon = url.indexOf(u':');
    if (colon < 0)
        return {};
    const QString scheme = url.left(colon);
    const QString rest = url.mid(colon + 1);
    if (scheme == u"stun"_s || scheme == u"stuns"_s)
        return scheme + u"://"_s + rest;
    if (scheme != u"turn"_s && scheme != u"turns"_s)
        return {};
    // Escaped because the URI uses ":" and "@" as separators. User "a:b" with password "p@q"
    // becomes "a%3Ab:p%40q@" in front of the host; unescaped, the host would be read from the
    // wrong place.
    const QString user = QString::fromLatin1(QUrl::toPercentEncoding(username));
    const QString password = QString::fromLatin1(QUrl::toPercentEncoding(credential));
    return scheme + u"://"_s + user + u":"_s + password + u"@"_s + rest;
}

// The key under which buildReceiveBranch attaches a slot to its level element, and under which
// takeAudioLevel finds it again.
constexpr const char* kLevelSlot = "velkani-slot";

// The level element's reports become the slot's audio level; nothing else
// reads them, so they leave the bus here.
GstBusSyncReply takeAudioLevel(GstBus*, GstMessage* message, gpointer)
{
    // Runs on the thread that posts the message, so it does little. Messages other than level
    // reports pass on untouched.
    const GstStructure* report = gst_message_get_structure(message);
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ELEMENT || !report || !gst_structure_has_name(report, "level"))
        return GST_BUS_PASS;
    auto* slot = static_cast<SlotPtr*>(g_object_get_data(G_OBJECT(GST_MESSAGE_SRC(message)), kLevelSlot));
    const GValue* rms = gst_structure_get_value(report, "rms");
    // The level element reports its channels in a GValueArray, deprecated
    // in GLib though still what it posts.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (slot && rms && G_VALUE_HOLDS_BOXED(rms)) {
        // The level is reported in decibels and stored as a linear factor, 10^(dB/20). Channels at
        // -20 and -40 dB give 0.1 and 0.01, so 0.1 is kept; digital silence, minus infinity, gives
        // 0.
        auto* channels = static_cast<GValueArray*>(g_value_get_boxed(rms));
        double loudest = 0.0;
        for (guint i = 0; channels && i < channels->n_values; ++i)
            loudest = std::max(loudest, std::pow(10.0, g_value_get_double(g_value_array_get_nth(channels, i)) / 20.0));
        (*slot)->audioLevel = loudest;
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    gst_message_unref(message);
    // A sync handler that drops a message must release it itself, whereas a passed one still
    // belongs to the bus.
    return GST_BUS_DROP;
}

} // namespace

QString GstTransceiver::mid() const
{
    // Read from webrtcbin on each call and not cached, since the mid is assigned only by
    // negotiation; until then the result is empty.
    gchar* value = nullptr;
    g_object_get(m_transceiver.get(), "mid", &value, nullptr);
    const QString mid = QString::fromUtf8(value ? value : "");
    g_free(value);
    return mid;
}

TransceiverDirection GstTransceiver::direction() const
{
    // Read live as well, so it follows changes made by webrtcbin. A value outside the three cases
    // is reported as sendrecv.
    GstWebRTCRTPTransceiverDirection direction = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    g_object_get(m_transceiver.get(), "direction", &direction, nullptr);
    switch (direction) {
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY:
        return TransceiverDirection::sendonly;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY:
        return TransceiverDirection::recvonly;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE:
        return TransceiverDirection::inactive;
    default:
        return TransceiverDirection::sendrecv;
    }
}

void GstTransceiver::setDirection(TransceiverDirection direction)
{
    GstWebRTCRTPTransceiverDirection value = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    switch (direction) {
    case TransceiverDirection::sendonly:
        value = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
        break;
    case TransceiverDirection::recvonly:
        value = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
        break;
    case TransceiverDirection::inactive:
        value = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
        break;
    case TransceiverDirection::sendrecv:
        break;
    }
    // Changes what the next offer or answer says; the current session keeps its direction until
    // then.
    g_object_set(m_transceiver.get(), "direction", value, nullptr);
}

QCoro::Task<> GstSender::replaceTrack(TrackPtr track)
{
    // The new track has to be in m_track before linkSenderTrack runs, which attaches whatever the
    // sender then holds and needs the old one passed in to detach it. The appsrc, SSRC and
    // transceiver stay, so no renegotiation is needed. A null track just stops the sending.
    TrackPtr previous = std::exchange(m_track, std::move(track));
    if (auto connection = m_connection.lock())
        connection->linkSenderTrack(*this, previous);
    co_return;
}

GstPeerConnection::GstPeerConnection(
    PeerConnectionConfig config, GstEngineSettings settings, std::shared_ptr<GstAudioOutput> output)
    : m_settings(std::move(settings)), m_output(std::move(output)), m_guard(std::make_shared<MainThreadGuard>(this)),
      m_pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))))
{
    // ICE servers, limits and signal handlers are all set while the pipeline is still stopped.
    // Connecting a handler after the switch to PLAYING could miss a signal.
    m_webrtc = makeElement("webrtcbin", "webrtc");
    g_object_set(m_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    gst_bin_add(GST_BIN(m_pipeline.get()), m_webrtc);
    ObjectPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), takeAudioLevel, nullptr, nullptr);
    applyIceServers(config);
    limitIce();

    connectHook(m_webrtc, "on-ice-candidate", G_CALLBACK(+[](GstElement*, guint mline, gchar* text, gpointer data) {
        const QString candidate = QString::fromUtf8(text ? text : "");
        static_cast<ConnectionHook*>(data)->post([mline, candidate](GstPeerConnection* self) {
            // The mid is looked up in the posted function, where m_local can be read without a
            // lock. A candidate that comes before m_local is set goes out with its m-line index
            // and no mid.
            const auto sections = self->m_local ? mediaSections(self->m_local->sdp) : std::vector<QStringList>();
            std::optional<QString> mid;
            if (mline < sections.size())
                mid = attributeOf(sections[mline], u"mid"_s);
            Q_EMIT self->iceCandidate(IceCandidate { candidate, mid, int(mline) });
        });
    }),
        this, m_guard);
    connectHook(m_webrtc, "notify::connection-state", G_CALLBACK(+[](GstElement* webrtc, GParamSpec*, gpointer data) {
        GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "connection-state", &state, nullptr);
        static_cast<ConnectionHook*>(data)->post([state](GstPeerConnection* self) {
            const PeerConnectionState next = connectionStateOf(state);
            // After close() late notifications are ignored, so `closed` remains the last state.
            // The comparison is needed because watchInboundMedia sets this state too, and
            // listeners should hear of a change once.
            if (self->m_closed || next == self->m_connectionState)
                return;
            // webrtcbin itself now reports the link as up, so the verdict of the media watch no
            // longer holds.
            if (next == PeerConnectionState::connected)
                self->m_linkQuiet = false;
            self->m_connectionState = next;
            Q_EMIT self->connectionStateChanged(next);
        });
    }),
        this, m_guard);
    connectHook(m_webrtc, "notify::ice-connection-state",
        G_CALLBACK(+[](GstElement* webrtc, GParamSpec*, gpointer data) {
            GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
            g_object_get(webrtc, "ice-connection-state", &state, nullptr);
            static_cast<ConnectionHook*>(data)->post([state](GstPeerConnection* self) {
                const IceConnectionState next = iceStateOf(state);
                // watchDataChannelIce writes the same field, so a state that is already known is
                // not signalled again.
                if (next == self->m_iceState)
                    return;
                self->m_iceState = next;
                Q_EMIT self->iceConnectionStateChanged(next);
            });
        }),
        this, m_guard);
    connectHook(m_webrtc, "notify::ice-gathering-state",
        G_CALLBACK(+[](GstElement* webrtc, GParamSpec*, gpointer data) {
            GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
            g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
            static_cast<ConnectionHook*>(data)->post([state](GstPeerConnection* self) {
                const IceGatheringState next = gatheringStateOf(state);
                if (next == self->m_gatheringState)
                    return;
                self->m_gatheringState = next;
                Q_EMIT self->iceGatheringStateChanged(next);
            });
        }),
        this, m_guard);
    connectHook(m_webrtc, "on-negotiation-needed", G_CALLBACK(+[](GstElement*, gpointer data) {
        static_cast<ConnectionHook*>(data)->post([](GstPeerConnection* self) { Q_EMIT self->negotiationNeeded(); });
    }),
        this, m_guard);
    connectHook(m_webrtc, "on-data-channel", G_CALLBACK(+[](GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
        // The signal only lends the channel. The reference travels inside the posted function and
        // keeps the channel alive until the wrapper has been made.
        GObjectPtr<GstWebRTCDataChannel> held(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel)));
        auto shared = std::shared_ptr<GstWebRTCDataChannel>(held.release(), GObjectUnref());
        const auto* hook = static_cast<ConnectionHook*>(data);
        // Its first messages may come before the wrapper below is made; they
        // are posted after it, in order.
        ChannelTarget early = GstDataChannel::hookEarly(channel, hook->guard);
        hook->post([shared, early](GstPeerConnection* self) {
            Q_EMIT self->dataChannel(std::make_shared<GstDataChannel>(shared.get(), early));
        });
    }),
        this, m_guard);
    // Connected with the bare `this` and not through a hook, because the branch has to be built at
    // once on GStreamer's thread. The destructor therefore has to disconnect it.
    g_signal_connect(m_webrtc, "pad-added", G_CALLBACK(&GstPeerConnection::onPadAdded), this);

    if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw GstRefused("connection pipeline did not start");
    m_bitrateTimer.setInterval(kBitrateInterval);
    connect(&m_bitrateTimer, &QTimer::timeout, this, &GstPeerConnection::adaptBitrates);
    m_bitrateTimer.start();
    m_inboundTimer.setInterval(kInboundInterval);
    connect(&m_inboundTimer, &QTimer::timeout, this, &GstPeerConnection::watchInboundMedia);
    m_inboundTimer.start();
}

GstPeerConnection::~GstPeerConnection()
{
    // The order matters. Clearing the guard first keeps posted work from reaching an object that
    // is being destroyed. The tracks may outlive this connection, so they are then told to stop
    // feeding its sources, before the pipeline that owns those sources shuts down.
    m_guard->clear();
    for (const auto& sender : m_senders) {
        if (auto* local = sender->localTrack())
            local->removeOutput(sender->source);
    }
    // Matches the handlers registered with `this`, which is pad-added. The others carry their own
    // hook and are silenced by the cleared guard.
    g_signal_handlers_disconnect_by_data(m_webrtc, this);
    gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
}

void GstPeerConnection::applyIceServers(const PeerConnectionConfig& config)
{
    // webrtcbin has a single STUN property, so the first STUN server of a call wins, while every
    // TURN server is added. The flag is local: a later setConfiguration may replace the STUN
    // server.
    bool stunSet = false;
    for (const IceServer& server : config.iceServers) {
        for (const QString& url : server.urls) {
            const QString uri = serverUri(url, server.username, server.credential);
            if (uri.startsWith(u"stun"_s) && !stunSet) {
                g_object_set(m_webrtc, "stun-server", uri.toUtf8().constData(), nullptr);
                stunSet = true;
            } else if (uri.startsWith(u"turn"_s)) {
                gboolean added = FALSE;
                // The signal returns a value, so a place for it must be passed even though the
                // result is not used.
                g_signal_emit_by_name(m_webrtc, "add-turn-server", uri.toUtf8().constData(), &added);
            }
        }
    }
}

void GstPeerConnection::limitIce()
{
    GstObject* ice = nullptr;
    g_object_get(m_webrtc, "ice-agent", &ice, nullptr);
    ObjectPtr<GstObject> held(ice);
    if (!ice)
        return;
    g_object_set(ice, "ice-tcp", m_settings.iceTcp, nullptr);
    NiceAgent* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    GObjectPtr<NiceAgent> heldAgent(agent);
    // No port mappings on the user's router: candidates come from the local
    // addresses and the configured servers only.
    g_object_set(agent, "upnp", FALSE, nullptr);
    // libnice gathers on every interface it finds unless local addresses are added; then it keeps
    // to those. Text that is not an address is skipped, and if none is accepted the automatic
    // search applies again.
    for (const QString& address : m_settings.iceAddresses) {
        NiceAddress local;
        nice_address_init(&local);
        if (nice_address_set_from_string(&local, address.toUtf8().constData()))
            nice_agent_add_local_address(agent, &local);
    }
}

// Builds the sending branch, the transceiver wrapper and its receiver in one go, also when there
// is no track yet. The branch is complete and linked before its elements start, and the track is
// attached last, so frames never enter a half-built branch.
std::shared_ptr<GstSender> GstPeerConnection::makeSender(QString kind, TrackPtr track, QStringList streamIds)
{
    auto sender = std::make_shared<GstSender>(u"s%1"_s.arg(++m_nextId), kind, weak_from_this());
    sender->setStreams(streamIds);
    // Adding one keeps zero out and cannot wrap, since the bound leaves room below the 32-bit
    // limit. The value serves as the key by which statistics find their sender.
    sender->ssrc = randomBelow(0xFFFFFFF0u) + 1;

    auto* bin = GST_BIN(m_pipeline.get());
    GstElement* source = makeElement("appsrc");
    CapsPtr encoded = GstLocalTrack::encodedCaps(kind);
    // Frames come from the track's own pipeline, whose timestamps mean nothing here, so they are
    // stamped on arrival. The queue holds 30 frames, 1.25 seconds of video at 24 frames a second;
    // when the network stalls, old frames are dropped and the shared encoder is not held up.
    g_object_set(source, "caps", encoded.get(), "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME,
        "max-buffers", guint64(30), "leaky-type", 2 /* downstream: drop the oldest */, nullptr);
    // A sealed frame no longer looks like its codec's data, so it travels under caps of its own.
    // rtpgstpay accepts any caps and sends them along with the frames.
    CapsPtr sealedCaps(gst_caps_new_empty_simple("application/x-velkani-frame"));
    const QByteArray sealName = (u"seal-"_s + sender->id()).toUtf8();
    GstElement* seal = makeFrameSealElement(SealMode::seal, sender->control, sealedCaps.get(), sealName.constData());
    const QByteArray payName = (u"pay-"_s + sender->id()).toUtf8();
    GstElement* pay = makeElement("rtpgstpay", payName.constData());
    // The config interval repeats the caps every second, so a receiver that lost the first packets
    // still learns what the frames are.
    g_object_set(pay, "pt", guint(payloadOf(kind)), "ssrc", guint(sender->ssrc), "config-interval", guint(1), nullptr);
    // rtpgstpay labels its packets media=application, which would not match an audio or video
    // transceiver. Joining without replacing changes that one field and keeps the payloader's
    // others; the receiving branch undoes it.
    GstElement* relabel = makeElement("capssetter");
    CapsPtr label(gst_caps_from_string(u"application/x-rtp,media=%1"_s.arg(kind).toUtf8().constData()));
    g_object_set(relabel, "caps", label.get(), "join", TRUE, "replace", FALSE, nullptr);
    gst_bin_add_many(bin, source, seal, pay, relabel, nullptr);
    if (!gst_element_link_many(source, seal, pay, relabel, nullptr))
        throw GstRefused("sender branch did not link");

    // Requesting the pad makes webrtcbin create the transceiver that is read back below. The msid
    // must be on the pad before an offer is made, as the description takes it from there; of
    // several stream ids only the first is sent.
    ObjectPtr<GstPad> sink(gst_element_request_pad_simple(m_webrtc, "sink_%u"));
    if (!streamIds.isEmpty())
        g_object_set(sink.get(), "msid", streamIds.first().toUtf8().constData(), nullptr);
    ObjectPtr<GstPad> out(gst_element_get_static_pad(relabel, "src"));
    if (gst_pad_link(out.get(), sink.get()) != GST_PAD_LINK_OK)
        throw GstRefused("sender did not link to the connection");
    GstWebRTCRTPTransceiver* native = nullptr;
    g_object_get(sink.get(), "transceiver", &native, nullptr);
    ObjectPtr<GstWebRTCRTPTransceiver> heldNative(native);
    // Carries the same SSRC as the payloader, so that the description names the stream that is
    // really sent.
    CapsPtr preferred = rtpCaps(kind, sender->ssrc);
    g_object_set(native, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, "codec-preferences",
        preferred.get(), nullptr);

    // A keyframe request from the peer (picture loss) goes to the encoder.
    ObjectPtr<GstPad> sourcePad(gst_element_get_static_pad(source, "src"));
    // The probe runs on a streaming thread, so it only posts. The hook holds a bare sender
    // pointer, which stays good because m_senders keeps the sender; a sender must not leave that
    // list while the guard still lets posts through.
    gst_pad_add_probe(
        sourcePad.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info))) {
                static_cast<Hook<GstSender>*>(data)->post([](GstSender* self) {
                    if (auto* local = self->localTrack())
                        local->requestKeyFrame();
                });
            }
            return GST_PAD_PROBE_OK;
        },
        new Hook<GstSender> { m_guard, sender.get() },
        [](gpointer data) { delete static_cast<Hook<GstSender>*>(data); });

    // Elements added to a running pipeline remain stopped until told otherwise. This comes after
    // linking, so that nothing flows towards an open end.
    for (GstElement* element : { source, seal, pay, relabel })
        gst_element_sync_state_with_parent(element);
    sender->source = GST_APP_SRC(source);
    m_senders.push_back(sender);

    // Creates the slot with its kind before the peer can send anything, so buildReceiveBranch
    // finds it when the pad appears.
    SlotPtr slot = slotOf(native, kind);
    auto receiver = std::make_shared<GstReceiver>(u"r%1"_s.arg(++m_nextId), slot);
    m_transceivers.push_back(std::make_shared<GstTransceiver>(native, kind, sender, receiver));
    if (track) {
        sender->m_track = std::move(track);
        linkSenderTrack(*sender, nullptr);
    }
    return sender;
}

void GstPeerConnection::linkSenderTrack(GstSender& sender, const TrackPtr& previous)
{
    // The old track is detached before the new one is attached, so two encoders never feed one
    // appsrc. A track that is not a GstLocalTrack, or none at all, has nothing to detach.
    if (auto* old = dynamic_cast<GstLocalTrack*>(previous.get()))
        old->removeOutput(sender.source);
    if (auto* local = sender.localTrack())
        local->addOutput(sender.source);
}

SlotPtr GstPeerConnection::slotOf(GstWebRTCRTPTransceiver* transceiver, const QString& kind)
{
    std::lock_guard lock(m_slotsMutex);
    const SlotPtr& slot = slotHeld(transceiver);
    // The first kind stored stays. An empty kind may be filled in later, once the transceiver or a
    // hint reveals it.
    if (slot->kind.isEmpty())
        slot->kind = kind;
    return slot;
}

const SlotPtr& GstPeerConnection::slotHeld(GstWebRTCRTPTransceiver* transceiver)
{
    // The caller must hold m_slotsMutex, both for the lookup and for as long as it uses the
    // returned reference. The lock is not taken here because slotOf and receivingSlot already have
    // it.
    SlotPtr& slot = m_slots[transceiver];
    if (!slot)
        slot = std::make_shared<ReceiveSlot>();
    return slot;
}

std::shared_ptr<GstTransceiver> GstPeerConnection::wrapperOf(GstWebRTCRTPTransceiver* native, const QString& kindHint)
{
    // Wrappers are matched by the native pointer, so each transceiver has one wrapper however
    // often it is asked for. One that the peer brought in is created here and has no sender.
    for (const auto& transceiver : m_transceivers) {
        if (transceiver->native() == native)
            return transceiver;
    }
    QString kind = kindOf(native);
    if (kind.isEmpty())
        kind = kindHint;
    SlotPtr slot = slotOf(native, kind);
    auto receiver = std::make_shared<GstReceiver>(u"r%1"_s.arg(++m_nextId), slot);
    auto wrapper = std::make_shared<GstTransceiver>(native, kind, nullptr, receiver);
    m_transceivers.push_back(wrapper);
    return wrapper;
}

void GstPeerConnection::refreshTransceivers()
{
    // Wrappers are made while the array is still held, as its elements may lose their references
    // when it is released.
    GArray* natives = nullptr;
    g_signal_emit_by_name(m_webrtc, "get-transceivers", &natives);
    if (!natives)
        return;
    for (guint i = 0; i < natives->len; ++i)
        wrapperOf(g_array_index(natives, GstWebRTCRTPTransceiver*, i), {});
    g_array_unref(natives);
}

QCoro::Task<SenderPtr> GstPeerConnection::addTrack(TrackPtr track, StreamPtr stream)
{
    // Read before the call below, which moves `track` away; arguments have no fixed order of
    // evaluation that would make it safe to read there.
    const QString kind = track->kind();
    co_return makeSender(kind, std::move(track), stream ? QStringList { stream->id() } : QStringList());
}

QCoro::Task<TransceiverPtr> GstPeerConnection::addTransceiver(QString kind, TransceiverInit init)
{
    auto sender = makeSender(kind, nullptr, init.streamIds);
    TransceiverPtr found;
    // makeSender returns the sender but has also stored a wrapper holding it, so the search
    // succeeds. The direction is set afterwards because makeSender starts every transceiver as
    // sendrecv.
    for (const auto& transceiver : m_transceivers) {
        if (transceiver->gstSender() == sender)
            found = transceiver;
    }
    found->setDirection(init.direction);
    co_return found;
}

QCoro::Task<SessionDescription> GstPeerConnection::describe(const char* signal, const char* field, QString type)
{
    // Keeps the connection alive while it waits for webrtcbin. `signal` and `field` are kept as
    // plain pointers across the wait, so callers must pass string literals.
    auto self = shared_from_this();
    GstElement* webrtc = m_webrtc;
    auto asking = awaitPromise(
        [webrtc, signal](GstPromise* promise) { g_signal_emit_by_name(webrtc, signal, nullptr, promise); });
    StructurePtr reply = co_await std::move(asking);
    GstWebRTCSessionDescription* description = nullptr;
    // Hands back a copy, which is freed below. A reply without the field means webrtcbin refused,
    // and that becomes an exception.
    gst_structure_get(reply.get(), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    if (!description)
        throw GstRefused("no description");
    gchar* text = gst_sdp_message_as_text(description->sdp);
    SessionDescription result { QString::fromUtf8(text), type };
    g_free(text);
    // The flag stays set until a local description has been applied, so a second offer made before
    // then carries the new credentials too.
    if (m_credentialsRenewed)
        result.sdp = withAgentCredentials(result.sdp);
    gst_webrtc_session_description_free(description);
    co_return result;
}

QCoro::Task<SessionDescription> GstPeerConnection::createOffer()
{
    auto describing = describe("create-offer", "offer", u"offer"_s);
    SessionDescription offer = co_await std::move(describing);
    co_return offer;
}

QCoro::Task<SessionDescription> GstPeerConnection::createAnswer()
{
    auto describing = describe("create-answer", "answer", u"answer"_s);
    SessionDescription answer = co_await std::move(describing);
    co_return answer;
}

QCoro::Task<> GstPeerConnection::applyDescription(const char* signal, SessionDescription description)
{
    auto self = shared_from_this();
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new_from_text(description.sdp.toUtf8().constData(), &sdp);
    if (!sdp)
        throw GstRefused("unreadable description");
    // Any type other than "answer" is passed on as an offer.
    const GstWebRTCSDPType type
        = description.type == u"answer"_s ? GST_WEBRTC_SDP_TYPE_ANSWER : GST_WEBRTC_SDP_TYPE_OFFER;
    // Takes over the parsed message, so `sdp` is not freed separately. It is shared between this
    // frame and the function given to awaitPromise, so the description lives until both are done.
    std::shared_ptr<GstWebRTCSessionDescription> native(
        gst_webrtc_session_description_new(type, sdp), gst_webrtc_session_description_free);
    const bool local = std::string_view(signal) == "set-local-description";
    // A later remote offer with a new user fragment is the peer's ICE restart; one with the same
    // fragment is plain renegotiation. The agent has to restart before the offer is applied, so
    // that the answer made next carries new credentials. The first offer has nothing to compare
    // with.
    if (!local && m_remote && type == GST_WEBRTC_SDP_TYPE_OFFER
        && iceUfragOf(description.sdp) != iceUfragOf(m_remote->sdp))
        restartAgent();
    GstElement* webrtc = m_webrtc;
    auto applying = awaitPromise([webrtc, signal, native](GstPromise* promise) {
        g_signal_emit_by_name(webrtc, signal, native.get(), promise);
    });
    co_await std::move(applying);
    // Stored only after webrtcbin has finished with the description. The m-line and mid lookups
    // elsewhere read these copies.
    if (local)
        m_local = description;
    else
        m_remote = description;
    if (!local) {
        // The list is emptied before the loop, because announceTrack may put a transceiver back
        // when its section still does not match.
        for (auto& waiting : std::exchange(m_unannounced, {}))
            announceTrack(waiting.get());
    }
    if (local && m_credentialsRenewed) {
        // Cleared first, then the candidates go out again: the peer can use them only once the new
        // credentials are in the local description.
        m_credentialsRenewed = false;
        announceLocalCandidates();
    }
    refreshTransceivers();
    // Marks the transceivers that exist now, which is what receivers() filters by. One added later
    // stays out until the next description.
    for (const auto& transceiver : m_transceivers)
        transceiver->described = true;
    watchDataChannelIce();
}

void GstPeerConnection::watchDataChannelIce()
{
    // webrtcbin 1.22 collates its ICE connection state from the media
    // transports only, so a connection that carries nothing but data
    // channels would stay "new": follow the data channels' ICE transport.
    if (m_dataIceWatched)
        return;
    // Walks from the SCTP transport through DTLS to ICE, releasing each reference once the next is
    // fetched. Any of them may not exist yet; the method then returns without setting the flag,
    // and the next description tries again.
    GObject* sctp = nullptr;
    g_object_get(m_webrtc, "sctp-transport", &sctp, nullptr);
    if (!sctp)
        return;
    GObject* dtls = nullptr;
    g_object_get(sctp, "transport", &dtls, nullptr);
    g_object_unref(sctp);
    if (!dtls)
        return;
    GObject* ice = nullptr;
    g_object_get(dtls, "transport", &ice, nullptr);
    g_object_unref(dtls);
    if (!ice)
        return;
    m_dataIceWatched = true;
    connectHook(ice, "notify::state", G_CALLBACK(+[](GObject* transport, GParamSpec*, gpointer data) {
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        g_object_get(transport, "state", &state, nullptr);
        static_cast<ConnectionHook*>(data)->post([state](GstPeerConnection* self) {
            const IceConnectionState next = iceStateOf(state);
            // As soon as there is a transceiver, webrtcbin's own ICE state counts and this one is
            // ignored, so the two sources do not contradict each other.
            if (!self->m_transceivers.empty() || next == self->m_iceState)
                return;
            self->m_iceState = next;
            Q_EMIT self->iceConnectionStateChanged(next);
        });
    }),
        this, m_guard);
    g_object_unref(ice);
}

QCoro::Task<> GstPeerConnection::setLocalDescription(SessionDescription description)
{
    auto applying = applyDescription("set-local-description", std::move(description));
    co_await std::move(applying);
}

QCoro::Task<> GstPeerConnection::setRemoteDescription(SessionDescription description)
{
    auto applying = applyDescription("set-remote-description", std::move(description));
    co_await std::move(applying);
}

QCoro::Task<> GstPeerConnection::addCandidate(IceCandidate candidate)
{
    if (candidate.candidate.isEmpty())
        co_return;
    guint mline = 0;
    if (candidate.sdpMLineIndex && *candidate.sdpMLineIndex >= 0) {
        mline = guint(*candidate.sdpMLineIndex);
    } else if (candidate.sdpMid && m_remote) {
        const auto sections = mediaSections(m_remote->sdp);
        for (guint i = 0; i < sections.size(); ++i) {
            if (attributeOf(sections[i], u"mid"_s) == *candidate.sdpMid)
                mline = i;
        }
    }
    g_signal_emit_by_name(m_webrtc, "add-ice-candidate", mline, candidate.candidate.toUtf8().constData());
    co_return;
}

QCoro::Task<> GstPeerConnection::restartIce()
{
    if (m_closed || !m_local)
        throw GstRefused("nothing to restart");
    // Only renews the agent's credentials. The caller still has to create an offer and set it
    // locally; describe then inserts the credentials, and applyDescription sends the candidates
    // again.
    restartAgent();
    co_return;
}

NiceAgent* GstPeerConnection::niceAgent() const
{
    GstObject* ice = nullptr;
    g_object_get(m_webrtc, "ice-agent", &ice, nullptr);
    ObjectPtr<GstObject> held(ice);
    NiceAgent* agent = nullptr;
    if (ice)
        g_object_get(ice, "agent", &agent, nullptr);
    // The ICE object keeps its agent for the connection's life.
    if (agent)
        g_object_unref(agent);
    return agent;
}

void GstPeerConnection::restartAgent()
{
    // webrtcbin 1.22 reuses its first credentials in every later offer and
    // has no restart of its own; its agent restarts in place, so the
    // transport, the senders and the cryptors stay as they are.
    NiceAgent* agent = niceAgent();
    if (!agent || !nice_agent_restart(agent))
        throw GstRefused("ice restart refused");
    // Tells describe to rewrite the descriptions, and applyDescription to announce the candidates
    // once more.
    m_credentialsRenewed = true;
}

guint GstPeerConnection::agentStream(NiceAgent* agent)
{
    // The agent answers credentials for any id; only the stream it made
    // has candidates.
    for (guint stream = 1; agent && stream <= kMaxStreamId; ++stream) {
        // The list and its candidates are copies owned here, so a non-empty one is freed before
        // returning. Stream ids start at 1, which leaves 0 free to mean that no stream was found.
        GSList* candidates = nice_agent_get_local_candidates(agent, stream, NICE_COMPONENT_TYPE_RTP);
        if (!candidates)
            continue;
        g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
        return stream;
    }
    return 0;
}

QString GstPeerConnection::withAgentCredentials(const QString& sdp) const
{
    NiceAgent* agent = niceAgent();
    if (const guint stream = agentStream(agent)) {
        gchar* ufrag = nullptr;
        gchar* pwd = nullptr;
        if (!nice_agent_get_local_credentials(agent, stream, &ufrag, &pwd))
            return sdp;
        // All sections are rewritten, as they share one transport and so one pair of credentials.
        // Every other line is joined back unchanged; without a stream or credentials the
        // description is returned as it came.
        QStringList lines = sdp.split(u"\r\n"_s);
        for (QString& line : lines) {
            if (line.startsWith(u"a=ice-ufrag:"_s))
                line = u"a=ice-ufrag:"_s + QString::fromUtf8(ufrag);
            else if (line.startsWith(u"a=ice-pwd:"_s))
                line = u"a=ice-pwd:"_s + QString::fromUtf8(pwd);
        }
        g_free(ufrag);
        g_free(pwd);
        return lines.join(u"\r\n"_s);
    }
    return sdp;
}

void GstPeerConnection::announceLocalCandidates()
{
    // The agent gathered once; the peer forgot those candidates at the
    // restart, so they go out again under the new credentials.
    NiceAgent* agent = niceAgent();
    const auto sections = m_local ? mediaSections(m_local->sdp) : std::vector<QStringList>();
    const std::optional<QString> mid
        = sections.empty() ? std::nullopt : std::optional<QString>(attributeOf(sections.front(), u"mid"_s));
    if (const guint stream = agentStream(agent)) {
        GSList* candidates = nice_agent_get_local_candidates(agent, stream, NICE_COMPONENT_TYPE_RTP);
        for (GSList* each = candidates; each; each = each->next) {
            auto* candidate = static_cast<NiceCandidate*>(each->data);
            gchar* line = nice_agent_generate_local_candidate_sdp(agent, candidate);
            QString text = QString::fromUtf8(line ? line : "");
            g_free(line);
            // libnice writes the line as a description attribute, "a=candidate:...", whereas an
            // ICE candidate starts at "candidate:". The bundled transport belongs to the first
            // section, hence its mid and index 0.
            if (text.startsWith(u"a="_s))
                text = text.mid(2);
            if (!text.isEmpty())
                Q_EMIT iceCandidate(IceCandidate { text, mid, 0 });
        }
        g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
    }
}

void GstPeerConnection::watchInboundMedia()
{
    quint64 seen = 0;
    {
        // The lock covers only the sum. Signals are emitted after it is released, so a listener
        // may call back into methods that take the same mutex.
        std::lock_guard lock(m_slotsMutex);
        for (const auto& [native, slot] : m_slots)
            seen += slot->decoded.load();
    }
    const bool flowing = seen != m_inboundSeen;
    m_inboundSeen = seen;
    // Nothing decoded yet is not a failure: a connection that only sends, or carries only data
    // channels, is never judged here.
    if (m_closed || seen == 0)
        return;
    if (flowing) {
        m_quietTicks = 0;
        // m_linkQuiet records that this watch declared the outage. Only then does returning media
        // restore `connected`; a disconnect reported by webrtcbin is left for webrtcbin to end.
        if (m_linkQuiet) {
            m_linkQuiet = false;
            if (m_connectionState == PeerConnectionState::disconnected) {
                m_connectionState = PeerConnectionState::connected;
                Q_EMIT connectionStateChanged(PeerConnectionState::connected);
            }
        }
        return;
    }
    // The increment comes last, so ticks count only while the connection is up and not already
    // marked quiet. Ticks one to five return here; the sixth in a row goes on to report the
    // disconnect, and any new media resets the count.
    if (m_linkQuiet || m_connectionState != PeerConnectionState::connected || ++m_quietTicks < kQuietTicks)
        return;
    m_linkQuiet = true;
    m_connectionState = PeerConnectionState::disconnected;
    Q_EMIT connectionStateChanged(PeerConnectionState::disconnected);
}

QCoro::Task<> GstPeerConnection::setConfiguration(PeerConnectionConfig config)
{
    // webrtcbin hands its TURN servers to the agent's stream whenever a
    // local description is set, and the agent allocates on them at once:
    // the restart's description brings fresh credentials to the live
    // connection as well as to transports made later.
    applyIceServers(config);
    co_return;
}

std::vector<SenderPtr> GstPeerConnection::senders() const
{
    return { m_senders.begin(), m_senders.end() };
}

std::vector<ReceiverPtr> GstPeerConnection::receivers() const
{
    // A receiver takes part once a description gave its transceiver a media
    // section; a track added since then waits for the next negotiation.
    std::vector<ReceiverPtr> receivers;
    for (const auto& transceiver : m_transceivers) {
        if (transceiver->described)
            receivers.push_back(transceiver->receiver());
    }
    return receivers;
}

std::vector<TransceiverPtr> GstPeerConnection::transceivers() const
{
    return { m_transceivers.begin(), m_transceivers.end() };
}

QCoro::Task<std::shared_ptr<DataChannel>> GstPeerConnection::createDataChannel(QString label, DataChannelInit init)
{
    StructurePtr options(gst_structure_new("data-channel-options", "ordered", G_TYPE_BOOLEAN, gboolean(init.ordered),
        "protocol", G_TYPE_STRING, init.protocol.toUtf8().constData(), nullptr));
    // The limits are added only when given, since leaving a field out is how webrtcbin is told
    // that there is no limit.
    if (init.maxRetransmits)
        gst_structure_set(options.get(), "max-retransmits", G_TYPE_INT, *init.maxRetransmits, nullptr);
    if (init.maxPacketLifeTime)
        gst_structure_set(options.get(), "max-packet-lifetime", G_TYPE_INT, *init.maxPacketLifeTime, nullptr);
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(m_webrtc, "create-data-channel", label.toUtf8().constData(), options.get(), &channel);
    if (!channel)
        throw GstRefused("data channel refused");
    auto wrapped = std::make_shared<GstDataChannel>(channel);
    // Releases the reference returned by the signal; from here on the wrapper's own hold on the
    // channel counts.
    g_object_unref(channel);
    co_return wrapped;
}

QString GstPeerConnection::kindOfSsrc(quint32 ssrc, bool sent) const
{
    // The two directions are searched separately. A received SSRC is known only after noteSsrc has
    // seen the branch's first packet; before that the result is empty.
    if (sent) {
        for (const auto& sender : m_senders) {
            if (sender->ssrc == ssrc)
                return sender->kind();
        }
        return {};
    }
    std::lock_guard lock(m_slotsMutex);
    for (const auto& [native, slot] : m_slots) {
        if (slot->ssrc.load() == ssrc)
            return slot->kind;
    }
    return {};
}

void GstPeerConnection::mapReport(StatsReport& report) const
{
    // A remote-inbound report is the peer's account of what this side sent, so it carries one of
    // our SSRCs; remote-outbound is the reverse.
    const bool sentHere = report.type == u"outbound-rtp"_s || report.type == u"remote-inbound-rtp"_s;
    const bool receivedHere = report.type == u"inbound-rtp"_s || report.type == u"remote-outbound-rtp"_s;
    if (!sentHere && !receivedHere)
        return;
    const auto ssrc = report.values.find("ssrc");
    if (ssrc == report.values.end() || !ssrc->is_number_integer())
        return;
    const auto id = ssrc->get<quint32>();
    // Under max-bundle webrtcbin names every report's kind after the first
    // transceiver; the sender or receiving branch of the SSRC knows it.
    const QString kind = kindOfSsrc(id, sentHere);
    if (!kind.isEmpty())
        report.values["kind"] = kind;
    // The encoder sits in the track's pipeline, out of webrtcbin's sight, so the count of frames
    // comes from the sealing step.
    if (report.type == u"outbound-rtp"_s) {
        for (const auto& sender : m_senders) {
            if (sender->ssrc == id && sender->kind() == u"video"_s)
                report.values["framesEncoded"] = sender->control->frames();
        }
    }
    if (report.type == u"inbound-rtp"_s) {
        // kindOfSsrc has released this mutex by now, so it can be taken again here.
        std::lock_guard lock(m_slotsMutex);
        for (const auto& [native, slot] : m_slots) {
            if (slot->ssrc.load() != id)
                continue;
            // The same counter means frames for video and samples for audio, because the two
            // decoding callbacks count in those units.
            report.values[slot->kind == u"video"_s ? "framesDecoded" : "totalSamplesReceived"] = slot->decoded.load();
            if (slot->kind == u"audio"_s)
                report.values["audioLevel"] = slot->audioLevel.load();
            report.values["framesRefused"] = slot->control->refused();
        }
    }
}

QCoro::Task<std::vector<StatsReport>> GstPeerConnection::stats()
{
    auto self = shared_from_this();
    GstElement* webrtc = m_webrtc;
    auto asking
        = awaitPromise([webrtc](GstPromise* promise) { g_signal_emit_by_name(webrtc, "get-stats", nullptr, promise); });
    StructurePtr reply = co_await std::move(asking);
    std::vector<StatsReport> reports = statsReportsOf(reply.get());
    for (StatsReport& report : reports)
        mapReport(report);
    co_return reports;
}

void GstPeerConnection::adaptBitrates()
{
    if (m_connectionState != PeerConnectionState::connected)
        return;
    std::weak_ptr<GstPeerConnection> weak = weak_from_this();
    // A coroutine that runs on after this method returns. It takes the weak pointer as a
    // parameter, since parameters are copied into its frame, while captures would vanish with the
    // lambda. The strong pointer it takes then keeps the connection alive through the wait.
    auto run = [](std::weak_ptr<GstPeerConnection> weak) -> QCoro::Task<> {
        auto self = weak.lock();
        if (!self)
            co_return;
        try {
            auto asking = self->stats();
            const auto reports = co_await std::move(asking);
            for (const StatsReport& report : reports) {
                // Relies on mapReport having corrected the kind; the name webrtcbin gives under
                // max-bundle could hide the video report.
                if (report.type != u"remote-inbound-rtp"_s || report.values.value("kind", std::string()) != "video")
                    continue;
                const double lost = report.values.value("fractionLost", 0.0);
                const double roundTrip = report.values.value("roundTripTime", 0.0);
                for (const auto& sender : self->m_senders) {
                    // The rate belongs to the track's encoder, so it also changes what other
                    // connections carrying this track send.
                    if (auto* local = sender->localTrack(); local && sender->kind() == u"video"_s)
                        local->setBitrate(nextVideoBitrate(local->bitrate(), lost, roundTrip));
                }
            }
        } catch (const std::exception&) {
            // Statistics come again at the next tick.
        }
    };
    run(std::move(weak));
}

QCoro::Task<> GstPeerConnection::close()
{
    if (m_closed)
        co_return;
    // Set before the pipeline stops, so the state changes that webrtcbin reports on its way down
    // are ignored and listeners hear `closed` once. A second call returns at the top.
    m_closed = true;
    m_bitrateTimer.stop();
    m_inboundTimer.stop();
    for (const auto& sender : m_senders) {
        if (auto* local = sender->localTrack())
            local->removeOutput(sender->source);
    }
    gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    m_connectionState = PeerConnectionState::closed;
    Q_EMIT connectionStateChanged(PeerConnectionState::closed);
}

void GstPeerConnection::onPadAdded(GstElement*, GstPad* pad, gpointer data)
{
    // The pads that makeSender requests are sink pads and raise this signal too; only source pads
    // carry incoming media.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    static_cast<GstPeerConnection*>(data)->buildReceiveBranch(pad);
}

namespace {

// What one decoding branch's sink hands on, freed with the sink.
struct DecodedTarget {
    SlotPtr slot;
    std::shared_ptr<GstAudioOutput> output;
    // An input borrowed from `output`, which the shared pointer keeps alive until
    // freeDecodedTarget has given it back. Null for video or when there is no audio output.
    GstAppSrc* playback = nullptr;
};

GstFlowReturn onDecodedAudio(GstAppSink* sink, gpointer data)
{
    auto* target = static_cast<DecodedTarget*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    // Two bytes count as one sample, so a buffer of 1920 bytes adds 960. watchInboundMedia needs
    // this number to grow, and the statistics report it.
    target->slot->decoded += gst_buffer_get_size(buffer) / 2;
    if (target->playback) {
        // The timestamps belong to this connection's pipeline and would mislead the playback, so
        // they are cleared on a copy, as the sample's buffer may be shared. Pushing hands the copy
        // over, so it is not released here.
        GstBuffer* copy = gst_buffer_copy(buffer);
        GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        gst_app_src_push_buffer(target->playback, copy);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn onDecodedVideo(GstAppSink* sink, gpointer data)
{
    auto* target = static_cast<DecodedTarget*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    // Counted before the frame is shown, so the media watch sees video arriving whether or not
    // anyone displays it.
    ++target->slot->decoded;
    QVideoFrame frame = videoFrameOf(sample);
    gst_sample_unref(sample);
    // Runs on a streaming thread, so the frame is posted to the track. The cast requires that the
    // target of `frames` is a GstRemoteTrack.
    target->slot->frames->postToTarget([frame](QObject* track) { static_cast<GstRemoteTrack*>(track)->show(frame); });
    return GST_FLOW_OK;
}

void freeDecodedTarget(gpointer data)
{
    auto* target = static_cast<DecodedTarget*>(data);
    if (target->output && target->playback)
        target->output->removeInput(target->playback);
    delete target;
}

GstPadProbeReturn noteSsrc(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // A buffer that cannot be read as RTP leaves the probe in place for the next one. The first
    // readable packet settles the SSRC and removes the probe, so later packets cost nothing.
    if (!buffer || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
        return GST_PAD_PROBE_OK;
    (*static_cast<SlotPtr*>(data))->ssrc = gst_rtp_buffer_get_ssrc(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    return GST_PAD_PROBE_REMOVE;
}

} // namespace

GstPeerConnection::Receiving GstPeerConnection::receivingSlot(GstWebRTCRTPTransceiver* named, const QString& media)
{
    std::lock_guard lock(m_slotsMutex);
    // Asks the transceiver directly when the slot has no kind. slotOf cannot be used here, as it
    // would lock the mutex that is already held.
    const auto kindIn = [](GstWebRTCRTPTransceiver* native, const SlotPtr& slot) {
        return slot->kind.isEmpty() ? kindOf(native) : slot->kind;
    };
    const SlotPtr& own = slotHeld(named);
    Receiving receiving { named, own, kindIn(named, own) };
    if (!media.isEmpty() && !receiving.kind.isEmpty() && receiving.kind != media) {
        guint unusedLine = G_MAXUINT;
        for (const auto& [native, slot] : m_slots) {
            guint mline = G_MAXUINT;
            g_object_get(native, "mlineindex", &mline, nullptr);
            if (!slot->branched && kindIn(native, slot) == media && (receiving.native == named || mline < unusedLine)) {
                receiving = { native, slot, media };
                unusedLine = mline;
            }
        }
    }
    // Marked under the same lock as the search, so two pads arriving on different threads cannot
    // claim one slot.
    receiving.slot->branched = true;
    if (receiving.kind.isEmpty())
        receiving.kind = media.isEmpty() ? u"video"_s : media;
    return receiving;
}

void GstPeerConnection::buildReceiveBranch(GstPad* pad)
{
    GstWebRTCRTPTransceiver* named = nullptr;
    g_object_get(pad, "transceiver", &named, nullptr);
    ObjectPtr<GstWebRTCRTPTransceiver> heldNamed(named);
    CapsPtr caps(gst_pad_get_current_caps(pad));
    const gchar* media = caps ? gst_structure_get_string(gst_caps_get_structure(caps.get(), 0), "media") : nullptr;
    const auto [native, slot, kind] = receivingSlot(named, QString::fromUtf8(media));
    // Added before the pad is linked below, so the branch's first packet already passes it. The
    // probe owns its own SlotPtr, freed when it is removed.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, noteSsrc, new SlotPtr(slot),
        [](gpointer data) { delete static_cast<SlotPtr*>(data); });
    auto* bin = GST_BIN(m_pipeline.get());
    // Gives the branch a thread of its own, so slow decoding does not hold up webrtcbin's
    // transport.
    GstElement* queue = makeElement("queue");
    GstElement* relabel = makeElement("capssetter");
    // Reverses the sender's relabelling, because rtpgstdepay accepts only media=application.
    CapsPtr label(gst_caps_from_string("application/x-rtp,media=application"));
    g_object_set(relabel, "caps", label.get(), "join", TRUE, "replace", FALSE, nullptr);
    GstElement* depay = makeElement("rtpgstdepay");
    // The sealed frames do not tell their codec, so the opening element is given the encoded caps
    // for this kind. Both peers must therefore use the same encodedCaps.
    CapsPtr plain = GstLocalTrack::encodedCaps(kind);
    GstElement* open = makeFrameSealElement(SealMode::open, slot->control, plain.get(), nullptr);
    std::vector<GstElement*> chain { queue, relabel, depay, open };
    auto* target = new DecodedTarget { slot, nullptr, nullptr };
    GstElement* sink = makeElement("appsink");
    // Added to a playing pipeline: it must not hold the pipeline in a
    // state change of its own.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    GstAppSinkCallbacks callbacks {};
    if (kind == u"audio"_s) {
        GstElement* decoder = makeElement("opusdec");
        GstElement* convert = makeElement("audioconvert");
        GstElement* resample = makeElement("audioresample");
        GstElement* filter = makeElement("capsfilter");
        CapsPtr raw(gst_caps_from_string(GstAudioOutput::kInputCaps));
        g_object_set(filter, "caps", raw.get(), nullptr);
        GstElement* level = makeElement("level");
        g_object_set(level, "interval", guint64(100 * GST_MSECOND), "post-messages", TRUE, nullptr);
        // The element owns this SlotPtr and frees it when it is destroyed, so a late level report
        // still finds a valid slot.
        g_object_set_data_full(
            G_OBJECT(level), kLevelSlot, new SlotPtr(slot), [](gpointer data) { delete static_cast<SlotPtr*>(data); });
        chain.insert(chain.end(), { decoder, convert, resample, filter, level });
        target->output = m_output;
        target->playback = m_output ? m_output->addInput() : nullptr;
        callbacks.new_sample = onDecodedAudio;
    } else {
        GstElement* decoder = makeElement("vp8dec");
        GstElement* convert = makeElement("videoconvert");
        GstElement* filter = makeElement("capsfilter");
        CapsPtr raw(gst_caps_from_string("video/x-raw,format=I420"));
        g_object_set(filter, "caps", raw.get(), nullptr);
        chain.insert(chain.end(), { decoder, convert, filter });
        callbacks.new_sample = onDecodedVideo;
    }
    // From here the sink owns `target` and frees it through freeDecodedTarget. The callbacks are
    // in place before the sink starts, so no decoded sample is missed.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, target, freeDecodedTarget);
    chain.push_back(sink);
    for (GstElement* element : chain)
        gst_bin_add(bin, element);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        gst_element_link(chain[i], chain[i + 1]);
    for (GstElement* element : chain)
        gst_element_sync_state_with_parent(element);
    // Joined to webrtcbin last, when the whole branch is linked and running; packets arriving
    // earlier would meet elements that are not ready.
    ObjectPtr<GstPad> in(gst_element_get_static_pad(queue, "sink"));
    gst_pad_link(pad, in.get());

    ObjectPtr<GstWebRTCRTPTransceiver> announced(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(native)));
    auto shared = std::shared_ptr<GstWebRTCRTPTransceiver>(announced.release(), ObjectUnref());
    m_guard->postToTarget([shared, kind](QObject* target) {
        auto* self = static_cast<GstPeerConnection*>(target);
        // Called first for its kind hint: announceTrack passes none, and the transceiver may not
        // know its kind yet.
        self->wrapperOf(shared.get(), kind);
        self->announceTrack(shared.get());
    });
}

void GstPeerConnection::announceTrack(GstWebRTCRTPTransceiver* native)
{
    const auto transceiver = wrapperOf(native, {});
    guint mline = 0;
    g_object_get(native, "mlineindex", &mline, nullptr);
    const auto sections = m_remote ? mediaSections(m_remote->sdp) : std::vector<QStringList>();
    // The section must exist and begin with the right kind, such as "m=video". A line not yet
    // assigned is larger than any index, so it ends up waiting as well. The list holds its own
    // reference in the meantime.
    if (mline >= sections.size() || !sections[mline].value(0).startsWith(u"m="_s + transceiver->kind())) {
        // Media the peer sent as soon as it answered, before this side
        // applied the answer that names its stream: announced once it has.
        m_unannounced.emplace_back(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(native)));
        return;
    }
    const auto& receiver = transceiver->gstReceiver();
    TrackEvent event { receiver->track(), receiver, transceiver, {} };
    const QString streamId = streamIdOf(sections[mline]);
    // "-" in an msid means that the track belongs to no stream, so the event then lists none.
    if (!streamId.isEmpty() && streamId != u"-"_s) {
        // Streams are kept by id, so audio and video with the same id end up in one MediaStream.
        // The track is added before the signal goes out, so listeners find it there.
        StreamPtr& stream = m_remoteStreams[streamId];
        if (!stream)
            stream = std::make_shared<MediaStream>(streamId);
        stream->addTrack(receiver->track());
        event.streams.push_back(stream);
    }
    Q_EMIT track(event);
}

} // namespace velkani::gst
