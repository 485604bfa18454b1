/*
 * Puts frame sealing into a GStreamer pipeline as an element. Each buffer at the sink pad goes
 * through sealChain to FrameSealControl::process, which passes it as it is, seals or opens it, or
 * drops it. The control is shared with the thread that attaches, sets the key and enables; its
 * settings are read under a mutex, while the cipher work and the reports run outside it. Caps do
 * not flow through: any input is accepted, and the output caps are those given at creation.
 */
#include "app/calls/gst/frame_seal_element.h"

namespace velkani::gst {

void FrameSealControl::attach(Report report)
{
    std::lock_guard lock(m_mutex);
    m_attached = true;
    m_report = std::move(report);
    // Set without a report, so the first frame handled after this reports its state even if that
    // equals the last one before.
    m_state = FrameCryptorState::created;
}

void FrameSealControl::detach()
{
    std::lock_guard lock(m_mutex);
    m_attached = false;
    // A later attach therefore passes frames unchanged until setEnabled is called again. The key
    // is kept.
    m_enabled = false;
    m_report = nullptr;
}

void FrameSealControl::setKey(std::shared_ptr<const FrameKey> key)
{
    std::lock_guard lock(m_mutex);
    m_key = std::move(key);
}

void FrameSealControl::setEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_enabled = enabled;
}

// Reports changes only: a run of good frames reports ok once. The callback runs after the lock is
// released, so it can call this object again without a deadlock.
void FrameSealControl::setState(FrameCryptorState state, const Report& report)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state == state)
            return;
        m_state = state;
    }
    if (report)
        report(state);
}

std::optional<QByteArray> FrameSealControl::process(SealMode mode, const QByteArray& frame)
{
    std::shared_ptr<const FrameKey> key;
    Report report;
    {
        std::lock_guard lock(m_mutex);
        if (!m_attached || !m_enabled) {
            ++m_frames;
            // The result still points at the caller's data, which is how sealChain knows that the
            // buffer can go on untouched.
            return frame;
        }
        // Own copies, so setKey or detach on the other thread cannot free the key or the callback
        // while this frame is in work.
        key = m_key;
        report = m_report;
    }
    // Enabled but without a key, a frame is dropped rather than passed on as it is. Neither
    // counter moves.
    if (!key) {
        setState(FrameCryptorState::missingKey, report);
        return std::nullopt;
    }
    if (mode == SealMode::seal) {
        ++m_frames;
        setState(FrameCryptorState::ok, report);
        return key->seal(frame);
    }
    auto opened = key->open(frame);
    if (!opened) {
        ++m_refused;
        setState(FrameCryptorState::decryptionFailed, report);
        return std::nullopt;
    }
    ++m_frames;
    setState(FrameCryptorState::ok, report);
    return opened;
}

namespace {

// GObject allocates this as plain memory and runs no C++ constructors, so the shared pointer lives
// on the heap behind a raw one. The parent has to come first for the casts to hold.
struct SealElement {
    GstElement parent;
    GstPad* sink;
    GstPad* src;
    SealMode mode;
    SealControlPtr* control;
    GstCaps* outputCaps;
};

struct SealElementClass {
    GstElementClass parent;
};

GType sealElementType();

#define VELKANI_SEAL_ELEMENT(object) (reinterpret_cast<SealElement*>(object))

GstStaticPadTemplate sealSinkTemplate
    = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
GstStaticPadTemplate sealSrcTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

// The chain function owns its buffer, so each path either pushes it on or drops the reference.
GstFlowReturn sealChain(GstPad*, GstObject* parent, GstBuffer* buffer)
{
    auto* self = VELKANI_SEAL_ELEMENT(parent);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    // No copy is made: the array points into the mapped memory and is valid only until the unmap.
    const QByteArray frame = QByteArray::fromRawData(reinterpret_cast<const char*>(map.data), map.size);
    auto result = (*self->control)->process(self->mode, frame);
    std::optional<QByteArray> owned;
    // A result at another address is new data. Moving from it leaves result engaged, which is why
    // the passthrough test looks at owned too.
    if (result && result->constData() != frame.constData())
        owned = std::move(result);
    const bool passthrough = result.has_value() && !owned;
    gst_buffer_unmap(buffer, &map);
    if (!passthrough && !owned) {
        gst_buffer_unref(buffer);
        // A dropped frame returns OK, since an error here would stop the stream instead of
        // skipping one frame.
        return GST_FLOW_OK;
    }
    if (passthrough)
        return gst_pad_push(self->src, buffer);
    GstBuffer* out = gst_buffer_new_memdup(owned->constData(), owned->size());
    // The new buffer has only bytes, so the flags and timestamps are carried over for the elements
    // downstream.
    gst_buffer_copy_into(out, buffer, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, -1);
    gst_buffer_unref(buffer);
    return gst_pad_push(self->src, out);
}

gboolean sealSinkEvent(GstPad* pad, GstObject* parent, GstEvent* event)
{
    auto* self = VELKANI_SEAL_ELEMENT(parent);
    // The incoming caps end here and are replaced, because downstream must see the caps set at
    // creation.
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        gst_event_unref(event);
        return gst_pad_push_event(self->src, gst_event_new_caps(self->outputCaps));
    }
    return gst_pad_event_default(pad, parent, event);
}

gboolean sealSinkQuery(GstPad* pad, GstObject* parent, GstQuery* query)
{
    if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS || GST_QUERY_TYPE(query) == GST_QUERY_ACCEPT_CAPS) {
        // Any input is taken: the output caps are our own.
        if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS) {
            GstCaps* any = gst_caps_new_any();
            gst_query_set_caps_result(query, any);
            gst_caps_unref(any);
        } else {
            gst_query_set_accept_caps_result(query, TRUE);
        }
        return TRUE;
    }
    return gst_pad_query_default(pad, parent, query);
}

void sealFinalize(GObject* object)
{
    auto* self = VELKANI_SEAL_ELEMENT(object);
    delete self->control;
    if (self->outputCaps)
        gst_caps_unref(self->outputCaps);
    // Looks the parent up from the object's own class, which is right only as long as nothing
    // derives from this type.
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void sealClassInit(gpointer klass, gpointer)
{
    G_OBJECT_CLASS(klass)->finalize = sealFinalize;
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sealSinkTemplate);
    gst_element_class_add_static_pad_template(element, &sealSrcTemplate);
    gst_element_class_set_static_metadata(
        element, "Frame seal", "Filter/Encryptor", "Seals or opens whole encoded frames", "Velkani");
}

void sealInstanceInit(GTypeInstance* instance, gpointer)
{
    auto* self = VELKANI_SEAL_ELEMENT(instance);
    self->sink = gst_pad_new_from_static_template(&sealSinkTemplate, "sink");
    gst_pad_set_chain_function(self->sink, sealChain);
    gst_pad_set_event_function(self->sink, sealSinkEvent);
    gst_pad_set_query_function(self->sink, sealSinkQuery);
    gst_element_add_pad(GST_ELEMENT(self), self->sink);
    self->src = gst_pad_new_from_static_template(&sealSrcTemplate, "src");
    gst_pad_use_fixed_caps(self->src);
    gst_element_add_pad(GST_ELEMENT(self), self->src);
    // makeFrameSealElement fills these in. sealChain uses control unchecked, so no buffer may
    // arrive before that.
    self->control = nullptr;
    self->outputCaps = nullptr;
    self->mode = SealMode::seal;
}

GType sealElementType()
{
    // A type name can be registered only once per process; the static does it on the first call,
    // even with several threads.
    static const GType type = [] {
        GTypeInfo info {};
        info.class_size = sizeof(SealElementClass);
        info.class_init = sealClassInit;
        info.instance_size = sizeof(SealElement);
        info.instance_init = sealInstanceInit;
        return g_type_register_static(GST_TYPE_ELEMENT, "VelkaniFrameSeal", &info, GTypeFlags(0));
    }();
    return type;
}

} // namespace

GstElement* makeFrameSealElement(SealMode mode, SealControlPtr control, GstCaps* outputCaps, const char* name)
{
    auto* element = GST_ELEMENT(g_object_new(sealElementType(), "name", name, nullptr));
    auto* self = VELKANI_SEAL_ELEMENT(element);
    self->mode = mode;
    self->control = new SealControlPtr(std::move(control));
    // The element takes its own reference, dropped in sealFinalize; the caller keeps its own.
    self->outputCaps = gst_caps_ref(outputCaps);
    return element;
}

} // namespace velkani::gst
