/*
 * Runs one playback pipeline for the object's lifetime and lets inputs come and go while it plays.
 * An input is an appsrc and an audioconvert linked to the mixer; the caller holds just the appsrc,
 * and removeInput finds the rest from it. A mutex keeps adding, removing and device access apart.
 * If the pipeline cannot be built or started, addInput returns none.
 */
#include "app/calls/gst/gst_audio_output.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace velkani::gst {

GstAudioOutput::GstAudioOutput() : m_probeName(u"velkani-echo-"_s + QUuid::createUuid().toString(QUuid::Id128).left(12))
{
    // A silent input keeps the mix, and with it the echo probe, running
    // while no call audio comes in.
    const QString launch
        = u"audiomixer name=mix ! audioconvert ! audioresample ! webrtcechoprobe name=%1"
          u" ! pulsesink name=out sync=false"
          u" audiotestsrc is-live=true wave=silence ! %2 ! mix."_s.arg(m_probeName, QString::fromLatin1(kInputCaps));
    GError* error = nullptr;
    GstElement* parsed = gst_parse_launch(launch.toUtf8().constData(), &error);
    m_pipeline.reset(parsed ? GST_ELEMENT(gst_object_ref_sink(parsed)) : nullptr);
    // The parser can return a pipeline together with an error. Such a partial one is thrown away,
    // which leaves the mixer and sink null and m_running false.
    if (error) {
        g_error_free(error);
        m_pipeline.reset();
        return;
    }
    // Both lookups return a reference of our own, given back in the destructor.
    m_mixer = gst_bin_get_by_name(GST_BIN(m_pipeline.get()), "mix");
    m_sink = gst_bin_get_by_name(GST_BIN(m_pipeline.get()), "out");
    m_running = gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

GstAudioOutput::~GstAudioOutput()
{
    if (m_pipeline)
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    if (m_mixer)
        gst_object_unref(m_mixer);
    if (m_sink)
        gst_object_unref(m_sink);
}

GstAppSrc* GstAudioOutput::addInput()
{
    std::lock_guard lock(m_mutex);
    if (!m_running)
        return nullptr;
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    CapsPtr caps(gst_caps_from_string(kInputCaps));
    // 96,000 bytes are one second of 48,000 two-byte mono samples. With block off, a full queue
    // does not hold up the thread that pushes.
    g_object_set(source, "caps", caps.get(), "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME,
        "max-bytes", guint64(96'000), "block", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(m_pipeline.get()), source, convert, nullptr);
    gst_element_link(source, convert);
    gst_element_link(convert, m_mixer);
    // Elements added to a playing bin do not start by themselves. The converter goes first, so it
    // is ready for the source's first buffer.
    gst_element_sync_state_with_parent(convert);
    gst_element_sync_state_with_parent(source);
    return GST_APP_SRC(source);
}

void GstAudioOutput::removeInput(GstAppSrc* input)
{
    std::lock_guard lock(m_mutex);
    if (!input || !m_pipeline)
        return;
    auto* source = GST_ELEMENT(input);
    // Follows the pads from the source to the mixer. A missing link leaves a null handle, and the
    // steps that need it are skipped.
    ObjectPtr<GstPad> out(gst_element_get_static_pad(source, "src"));
    ObjectPtr<GstPad> convertIn(gst_pad_get_peer(out.get()));
    ObjectPtr<GstElement> convert(convertIn ? gst_pad_get_parent_element(convertIn.get()) : nullptr);
    ObjectPtr<GstPad> convertOut(convert ? gst_element_get_static_pad(convert.get(), "src") : nullptr);
    ObjectPtr<GstPad> mixerIn(convertOut ? gst_pad_get_peer(convertOut.get()) : nullptr);
    // The mix lets go of the input first, so a push waiting in it returns
    // and the input's thread can stop.
    if (mixerIn)
        gst_element_release_request_pad(m_mixer, mixerIn.get());
    // An element must be in the null state before its last reference goes, and removal from the
    // bin may drop that one.
    gst_element_set_state(source, GST_STATE_NULL);
    if (convert)
        gst_element_set_state(convert.get(), GST_STATE_NULL);
    gst_bin_remove(GST_BIN(m_pipeline.get()), source);
    if (convert)
        gst_bin_remove(GST_BIN(m_pipeline.get()), convert.get());
}

void GstAudioOutput::selectDevice(const QString& sinkName)
{
    std::lock_guard lock(m_mutex);
    if (m_sink)
        g_object_set(m_sink, "device", sinkName.toUtf8().constData(), nullptr);
}

QString GstAudioOutput::device() const
{
    std::lock_guard lock(m_mutex);
    if (!m_sink)
        return {};
    GString name;
    gchar* value = nullptr;
    g_object_get(m_sink, "device", &value, nullptr);
    // The property read returns a copy that we own; the handle frees it after the text is
    // converted.
    name.reset(value);
    return QString::fromUtf8(value ? value : "");
}

} // namespace velkani::gst
