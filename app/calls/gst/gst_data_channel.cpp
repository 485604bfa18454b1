/*
 * Wraps a webrtcbin data channel as a Qt object: sends and reads go straight to the GObject
 * through its signals and properties, while its events are queued to the main thread through a
 * MainThreadGuard. Message hooks find the wrapper through a shared ChannelTarget instead of a
 * plain pointer, so they can be connected before the wrapper exists. In that case hookEarly runs
 * first and its target goes to the constructor; without one the constructor connects the hooks
 * itself. An event does not carry the new state; the state is read again from the channel.
 */
#include "app/calls/gst/gst_data_channel.h"

namespace velkani::gst {

namespace {

using ChannelHook = Hook<GstDataChannel>;

// g_object_get hands back a copy of the string that must be freed here; a null property becomes an
// empty string.
QString stringProperty(gpointer object, const char* name)
{
    gchar* value = nullptr;
    g_object_get(object, name, &value, nullptr);
    const QString text = QString::fromUtf8(value ? value : "");
    g_free(value);
    return text;
}

// Posts each message to the wrapper the target names, once it exists.
struct MessageHook {
    GuardPtr guard;
    ChannelTarget target;
    void post(DataChannelMessage message) const
    {
        // The target is read when the queued call runs, not when the message arrives. An early
        // message is therefore delivered if the constructor has filled the target by then, and
        // dropped if the target is still empty or its wrapper is gone.
        guard->post([target = target, message] {
            if (GstDataChannel* channel = target->data())
                Q_EMIT channel->message(message);
        });
    }
};

void hookMessages(GstWebRTCDataChannel* channel, const GuardPtr& guard, const ChannelTarget& target)
{
    // Each connection deletes its own MessageHook when it ends, so the two signals cannot share
    // one.
    const auto freeHook = [](gpointer data, GClosure*) { delete static_cast<MessageHook*>(data); };
    g_signal_connect_data(channel, "on-message-string",
        G_CALLBACK(+[](GstWebRTCDataChannel*, gchar* text, gpointer data) {
            static_cast<MessageHook*>(data)->post(DataChannelMessage { false, QByteArray(text ? text : "") });
        }),
        new MessageHook { guard, target }, freeHook, GConnectFlags(0));
    g_signal_connect_data(channel, "on-message-data",
        G_CALLBACK(+[](GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
            gsize size = 0;
            // Null bytes leave the size at 0 and give an empty message. QByteArray copies the
            // data, which must outlive this handler.
            const auto* raw = static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
            static_cast<MessageHook*>(data)->post(
                DataChannelMessage { true, QByteArray(raw, static_cast<qsizetype>(size)) });
        }),
        new MessageHook { guard, target }, freeHook, GConnectFlags(0));
}

} // namespace

ChannelTarget GstDataChannel::hookEarly(GstWebRTCDataChannel* channel, const GuardPtr& guard)
{
    auto target = std::make_shared<QPointer<GstDataChannel>>();
    hookMessages(channel, guard, target);
    return target;
}

GstDataChannel::GstDataChannel(GstWebRTCDataChannel* channel, ChannelTarget early)
    : m_channel(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel))), m_guard(std::make_shared<MainThreadGuard>(this)),
      m_label(stringProperty(channel, "label")), m_protocol(stringProperty(channel, "protocol"))
{
    gboolean ordered = TRUE;
    g_object_get(channel, "ordered", &ordered, nullptr);
    m_ordered = ordered;
    // The varargs call reads 64 bits for this property, so a plain int 0 would not do. With a
    // threshold of 0 the low signal comes once the buffer has drained.
    g_object_set(channel, "buffered-amount-low-threshold", guint64(0), nullptr);
    // A channel that is already open sends no further on-open, so its state is read once here.
    refreshState();
    const auto onState = +[](GstWebRTCDataChannel*, gpointer data) {
        static_cast<ChannelHook*>(data)->post([](GstDataChannel* self) { self->refreshState(); });
    };
    connectHook(channel, "on-open", G_CALLBACK(onState), this, m_guard);
    connectHook(channel, "on-close", G_CALLBACK(onState), this, m_guard);
    connectHook(channel, "on-error", G_CALLBACK(+[](GstWebRTCDataChannel*, GError*, gpointer data) {
        static_cast<ChannelHook*>(data)->post([](GstDataChannel* self) { self->refreshState(); });
    }),
        this, m_guard);
    // Filling the early target is enough for its hooks to reach this object; connecting them again
    // would deliver each message twice.
    if (early) {
        *early = this;
    } else {
        hookMessages(channel, m_guard, std::make_shared<QPointer<GstDataChannel>>(this));
    }
    connectHook(channel, "on-buffered-amount-low", G_CALLBACK(+[](GstWebRTCDataChannel*, gpointer data) {
        static_cast<ChannelHook*>(data)->post(
            [](GstDataChannel* self) { Q_EMIT self->bufferedAmountChanged(self->bufferedAmount()); });
    }),
        this, m_guard);
}

int GstDataChannel::id() const
{
    gint id = -1;
    g_object_get(m_channel.get(), "id", &id, nullptr);
    return id;
}

GstDataChannel::~GstDataChannel()
{
    // Clearing takes the same mutex as posting, so a streaming thread either queues its call
    // before this or finds no target.
    m_guard->clear();
}

void GstDataChannel::refreshState()
{
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
    g_object_get(m_channel.get(), "ready-state", &state, nullptr);
    DataChannelState next = DataChannelState::connecting;
    switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN:
        next = DataChannelState::open;
        break;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING:
        next = DataChannelState::closing;
        break;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED:
        next = DataChannelState::closed;
        break;
    default:
        break;
    }
    // Two queued events may both read the same state, for instance closed; only the first of them
    // emits.
    if (next == m_state)
        return;
    m_state = next;
    Q_EMIT stateChanged(next);
}

quint64 GstDataChannel::bufferedAmount() const
{
    guint64 amount = 0;
    g_object_get(m_channel.get(), "buffered-amount", &amount, nullptr);
    return amount;
}

void GstDataChannel::send(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    g_signal_emit_by_name(m_channel.get(), "send-string", utf8.constData());
}

void GstDataChannel::send(const QByteArray& binary)
{
    GBytes* bytes = g_bytes_new(binary.constData(), binary.size());
    g_signal_emit_by_name(m_channel.get(), "send-data", bytes);
    // This drops only the reference made above; a receiver that keeps the bytes holds its own.
    g_bytes_unref(bytes);
}

void GstDataChannel::close()
{
    // This only asks for the close; m_state follows when a channel event brings refreshState.
    g_signal_emit_by_name(m_channel.get(), "close");
}

} // namespace velkani::gst
