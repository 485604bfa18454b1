/*
 * Turns browser-style media constraints into CaptureSpecs, starts a GstLocalTrack for each, and
 * lists, selects and switches devices. A request takes one path: small helpers read the loosely
 * typed JSON, the method picks a source factory and its properties, and streamOf wraps the
 * resulting tracks. The ids handed out by desktopSources and enumerateDevices come back in a
 * constraint's deviceId, so both sides must keep the same form. The state that changes here is
 * m_probeHolder, which remembers the microphone track using the echo probe.
 */
#include "app/calls/gst/gst_media_devices.h"

#include "app/calls/gst/gst_audio_output.h"
#include "app/calls/gst/gst_error.h"
#include "app/calls/gst/gst_handles.h"
#include "app/calls/gst/gst_local_track.h"
#include "app/calls/gst/portal_screencast.h"
#include "app/calls/gst/x11_monitors.h"

#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani::gst {

namespace {

// The largest picture a screen share sends; a larger monitor is scaled
// down to fit, keeping its shape.
constexpr int kScreenMaxWidth = 1920;
constexpr int kScreenMaxHeight = 1080;

// True for `true` or an object of options; a missing key, false, null or any other type counts as
// not wanted. Callers rely on this before they read the same key with at(), which would throw if
// it were absent.
bool wanted(const Json& constraints, const char* kind)
{
    const auto found = constraints.find(kind);
    if (found == constraints.end())
        return false;
    return found->is_object() || (found->is_boolean() && found->get<bool>());
}

// Only a plain boolean overrides the fallback. Options given as `true` instead of an object, or a
// value such as {"ideal": false}, leave the fallback in force.
bool flagOf(const Json& options, const char* name, bool fallback)
{
    if (!options.is_object())
        return fallback;
    const auto found = options.find(name);
    return found != options.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// {"ideal": n}, {"exact": n} or n, kept within the bounds.
int numberOf(const Json& options, const char* name, int fallback, int low, int high)
{
    if (!options.is_object() || !options.contains(name))
        return fallback;
    const Json& value = options.at(name);
    const Json* number = &value;
    // "exact" wins over "ideal", and an object with neither, such as {"max": 30}, gives the
    // fallback. With bounds 16 and 1920, {"ideal": 5000} becomes 1920; the fallback itself is
    // returned without clamping.
    if (value.is_object())
        number = value.contains("exact") ? &value.at("exact") : value.contains("ideal") ? &value.at("ideal") : nullptr;
    if (!number || !number->is_number())
        return fallback;
    return std::clamp(number->get<int>(), low, high);
}

QString deviceIdOf(const Json& options)
{
    // Accepts a bare string or {"exact": id}. An "ideal" id is ignored, so the result is empty and
    // the caller sets no device on the source.
    if (!options.is_object() || !options.contains("deviceId"))
        return {};
    const Json& value = options.at("deviceId");
    const Json* text = value.is_object() ? (value.contains("exact") ? &value.at("exact") : nullptr) : &value;
    return text && text->is_string() ? qstr(text->get<std::string>()) : QString();
}

// The picture size of a screen share, within the largest one sent.
void fitScreen(CaptureSpec& spec, QSize screen)
{
    // The 1.0 keeps small screens from being enlarged. A 2560x1440 screen gets scale 0.75 and
    // becomes 1920x1080; a 1367x769 one keeps scale 1 and loses its odd pixel to become 1366x768.
    // The caller must pass a size without zeros, as both sides are divisors.
    const double scale
        = std::min({ 1.0, double(kScreenMaxWidth) / screen.width(), double(kScreenMaxHeight) / screen.height() });
    // The encoder takes even sizes only.
    spec.width = std::max(16, int(screen.width() * scale) & ~1);
    spec.height = std::max(16, int(screen.height() * scale) & ~1);
}

StreamPtr streamOf(std::vector<TrackPtr> tracks)
{
    auto stream = std::make_shared<MediaStream>(QUuid::createUuid().toString(QUuid::WithoutBraces));
    for (TrackPtr& track : tracks)
        stream->addTrack(std::move(track));
    return stream;
}

QString propertyText(GstDevice* device, const char* property)
{
    // Looked up first because g_object_get warns about a property the class lacks, and device
    // classes differ in what they offer. The text that comes back is a copy, freed below.
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(device), property))
        return {};
    gchar* value = nullptr;
    g_object_get(device, property, &value, nullptr);
    const QString text = QString::fromUtf8(value ? value : "");
    g_free(value);
    return text;
}

// A device's id: PulseAudio's name, or the camera's device node.
QString idOf(GstDevice* device)
{
    // The order matters: the PulseAudio name is tried before the device node. The result goes
    // unchanged into the source's "device" property, so it has to be a value that pulsesrc or
    // v4l2src understands. It may be empty.
    const QString pulseName = propertyText(device, "internal-name");
    if (!pulseName.isEmpty())
        return pulseName;
    StructurePtr properties(gst_device_get_properties(device));
    for (const char* key : { "api.v4l2.path", "device.path" }) {
        const gchar* path = properties ? gst_structure_get_string(properties.get(), key) : nullptr;
        if (path)
            return QString::fromUtf8(path);
    }
    return {};
}

} // namespace

GstMediaDevices::GstMediaDevices(GstEngineSettings settings, std::function<std::shared_ptr<GstAudioOutput>()> output)
    : m_settings(std::move(settings)), m_output(std::move(output))
{
}

QCoro::Task<StreamPtr> GstMediaDevices::getUserMedia(Json constraints)
{
    std::vector<TrackPtr> tracks;
    if (wanted(constraints, "audio")) {
        const Json& audio = constraints.at("audio");
        CaptureSpec spec;
        spec.kind = u"audio"_s;
        spec.label = m_settings.testSources ? u"Test tone"_s : u"Microphone"_s;
        spec.echoCancellation = flagOf(audio, "echoCancellation", true);
        spec.noiseSuppression = flagOf(audio, "noiseSuppression", true);
        spec.autoGainControl = flagOf(audio, "autoGainControl", true);
        if (m_settings.testSources) {
            spec.sourceFactory = u"audiotestsrc"_s;
            spec.sourceProperties = { { "is-live", u"true"_s }, { "wave", u"sine"_s }, { "volume", u"0.3"_s } };
        } else {
            spec.sourceFactory = u"pulsesrc"_s;
            if (const QString device = deviceIdOf(audio); !device.isEmpty())
                spec.sourceProperties = { { "device", device } };
        }
        // The echo probe serves one canceller: a second microphone capture
        // while the first still runs goes without.
        const bool probeFree = !m_probeHolder.lock() || m_probeHolder.lock()->ended();
        // m_output() creates the playback side on demand, so it is asked only when a canceller
        // will really use the probe. Without an output the probe name stays empty.
        if (spec.echoCancellation && probeFree) {
            if (auto output = m_output())
                spec.echoProbe = output->probeName();
        }
        auto track = std::make_shared<GstLocalTrack>(std::move(spec));
        // Read from the track because `spec` has been moved away. The holder is a weak pointer, so
        // remembering the track does not keep the microphone open, and the probe is free again
        // once the track ends or is gone.
        if (!track->spec().echoProbe.isEmpty())
            m_probeHolder = track;
        tracks.push_back(std::move(track));
    }
    if (wanted(constraints, "video")) {
        const Json& video = constraints.at("video");
        CaptureSpec spec;
        spec.kind = u"video"_s;
        spec.width = numberOf(video, "width", 640, 16, 1920);
        spec.height = numberOf(video, "height", 360, 16, 1080);
        spec.frameRate = numberOf(video, "frameRate", 24, 1, 60);
        if (m_settings.testSources) {
            spec.label = u"Test pattern"_s;
            spec.sourceFactory = u"videotestsrc"_s;
            spec.sourceProperties = { { "is-live", u"true"_s }, { "pattern", u"ball"_s } };
        } else {
            spec.label = u"Camera"_s;
            spec.sourceFactory = u"v4l2src"_s;
            if (const QString device = deviceIdOf(video); !device.isEmpty())
                spec.sourceProperties = { { "device", device } };
        }
        tracks.push_back(std::make_shared<GstLocalTrack>(std::move(spec)));
    }
    co_return streamOf(std::move(tracks));
}

QCoro::Task<std::vector<DesktopSource>> GstMediaDevices::desktopSources(std::vector<DesktopSourceKind> kinds)
{
    std::vector<DesktopSource> sources;
    // Each monitor of the X display is a source of its own; windows never
    // are. In a Wayland session the portal lets the user pick the monitor.
    if (std::find(kinds.begin(), kinds.end(), DesktopSourceKind::screen) == kinds.end())
        co_return sources;
    if (waylandSession()) {
        sources.push_back({ QString::fromLatin1(kPortalMonitor), u"Screen"_s, DesktopSourceKind::screen });
        co_return sources;
    }
    for (const X11Monitor& monitor : x11Monitors()) {
        // The number counts the monitors already listed, named ones included: an unnamed monitor
        // after one named monitor is called "Screen 2".
        const QString name = monitor.name.isEmpty() ? u"Screen %1"_s.arg(sources.size() + 1) : monitor.name;
        sources.push_back({ monitor.sourceId(), name, DesktopSourceKind::screen });
    }
    co_return sources;
}

// The source id alone picks the path: the portal's id opens the portal, anything else is looked up
// among the X11 monitors. An id that matches no monitor gives a stream without tracks and no
// exception, so callers must check for that.
QCoro::Task<StreamPtr> GstMediaDevices::getDisplayMedia(Json constraints)
{
    const QString source
        = constraints.is_object() && constraints.contains("video") ? deviceIdOf(constraints.at("video")) : QString();
    CaptureSpec spec;
    spec.kind = u"video"_s;
    spec.label = u"Screen"_s;
    spec.frameRate = 15;
    if (source == QString::fromLatin1(kPortalMonitor)) {
        auto opening = openPortalScreen();
        // Suspends until the portal has answered. What follows uses only locals of this coroutine
        // and no members of the object.
        const PortalScreen screen = co_await std::move(opening);
        fitScreen(spec, screen.size.isEmpty() ? QSize(1280, 720) : screen.size);
        spec.sourceFactory = u"pipewiresrc"_s;
        spec.sourceProperties = { { "fd", QString::number(screen.pipewireFd) },
            { "path", QString::number(screen.node) }, { "do-timestamp", u"true"_s } };
        // The file descriptor passed above belongs to this session, so the spec carries the
        // session into the track and the connection stays open as long as the capture.
        spec.keepAlive = screen.session;
        co_return streamOf({ std::make_shared<GstLocalTrack>(std::move(spec)) });
    }
    const std::optional<X11Monitor> monitor = x11MonitorOf(source);
    if (!monitor)
        co_return streamOf({});
    fitScreen(spec, QSize(monitor->width, monitor->height));
    spec.sourceFactory = u"ximagesrc"_s;
    // The end coordinates are inclusive, hence the minus one: a 1920 wide monitor at x 1920 covers
    // 1920 to 3839. Without it the capture would reach one pixel into the neighbour.
    spec.sourceProperties
        = { { "use-damage", u"false"_s }, { "show-pointer", u"true"_s }, { "startx", QString::number(monitor->x) },
              { "starty", QString::number(monitor->y) }, { "endx", QString::number(monitor->x + monitor->width - 1) },
              { "endy", QString::number(monitor->y + monitor->height - 1) } };
    co_return streamOf({ std::make_shared<GstLocalTrack>(std::move(spec)) });
}

QCoro::Task<std::vector<MediaDeviceInfo>> GstMediaDevices::enumerateDevices()
{
    std::vector<MediaDeviceInfo> devices;
    ObjectPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
    const std::pair<const char*, QString> classes[] = { { "Audio/Source", u"audioinput"_s },
        { "Audio/Sink", u"audiooutput"_s }, { "Video/Source", u"videoinput"_s } };
    for (const auto& [deviceClass, kind] : classes)
        gst_device_monitor_add_filter(monitor.get(), deviceClass, nullptr);
    if (!gst_device_monitor_start(monitor.get()))
        co_return devices;
    // The list and its device references belong to this function. Ids and names are copied into
    // QStrings before both are released below.
    GList* found = gst_device_monitor_get_devices(monitor.get());
    for (GList* item = found; item; item = item->next) {
        auto* device = GST_DEVICE(item->data);
        // The first matching class decides the kind, and the break keeps one device from being
        // listed twice.
        for (const auto& [deviceClass, kind] : classes) {
            if (!gst_device_has_classes(device, deviceClass))
                continue;
            GString name(gst_device_get_display_name(device));
            devices.push_back({ idOf(device), QString::fromUtf8(name.get()), kind });
            break;
        }
    }
    g_list_free_full(found, gst_object_unref);
    gst_device_monitor_stop(monitor.get());
    co_return devices;
}

QCoro::Task<> GstMediaDevices::selectAudioOutput(QString deviceId)
{
    auto output = m_output();
    if (!output)
        throw GstRefused("no audio output");
    output->selectDevice(deviceId);
    // The selection is checked by reading the device back, and a different one in use is reported
    // as a refusal.
    if (output->device() != deviceId)
        throw GstRefused("audio output refused");
    co_return;
}

QCoro::Task<bool> GstMediaDevices::switchCamera(TrackPtr track)
{
    // Only a running camera capture can be switched; test patterns and screen shares are also
    // video but come from other factories. The raw pointer stays valid across the await because
    // the `track` parameter holds the track.
    auto* local = dynamic_cast<GstLocalTrack*>(track.get());
    if (!local || local->kind() != u"video"_s || local->spec().sourceFactory != u"v4l2src"_s)
        co_return false;
    auto listing = enumerateDevices();
    const auto devices = co_await std::move(listing);
    QStringList cameras;
    for (const MediaDeviceInfo& device : devices) {
        if (device.kind == u"videoinput"_s && !device.deviceId.isEmpty())
            cameras.append(device.deviceId);
    }
    if (cameras.size() < 2)
        co_return false;
    QString current;
    for (const auto& [name, value] : local->spec().sourceProperties) {
        if (name == "device")
            current = value;
    }
    const qsizetype at = cameras.indexOf(current);
    // Steps through the list and wraps: with three cameras, index 2 leads to (2 + 1) % 3 = 0. A
    // track opened without a device has an empty `current`, indexOf gives -1, and the first camera
    // is taken.
    local->switchSource(u"v4l2src"_s, { { "device", cameras.at((at + 1) % cameras.size()) } });
    co_return true;
}

} // namespace velkani::gst
