#include "host/pulse_capture.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace velkani::host {

namespace {

// How long the server may take to answer one step of opening.
constexpr auto openStepBound = std::chrono::seconds(1);
constexpr auto pollStep = std::chrono::milliseconds(5);

// Holds the loop's lock for one scope.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

// Asks `answered` (with the lock held) until it says yes or the bound passes;
// the lock is let go between asks so the loop's thread can serve the server.
template <typename Answered> bool waitFor(pa_threaded_mainloop* loop, Answered answered)
{
    const auto deadline = std::chrono::steady_clock::now() + openStepBound;
    for (;;) {
        {
            const LoopLock lock(loop);
            if (answered())
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pollStep);
    }
}

struct SourceLookup {
    bool done = false;
    std::optional<pa_sample_spec> spec;
};

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto& lookup = *static_cast<SourceLookup*>(userdata);
    if (eol != 0) {
        lookup.done = true;
        return;
    }
    if (info && !lookup.spec)
        lookup.spec = info->sample_spec;
}

void onReadable(pa_stream* stream, std::size_t, void* userdata)
{
    auto& receiver = *static_cast<PulseCapture::Receiver*>(userdata);
    const std::size_t frameBytes = pa_frame_size(pa_stream_get_sample_spec(stream));
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // A hole in the stream comes without data: silence of its length.
        receiver.converter->convert(data, bytes / frameBytes, data == nullptr, receiver.samples);
        pa_stream_drop(stream);
    }
}

bool settled(pa_stream_state_t state)
{
    return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

} // namespace

PulseCapture::~PulseCapture()
{
    if (!m_loop)
        return;
    {
        const LoopLock lock(m_loop);
        for (pa_stream* stream : { m_microphone.stream, m_output.stream }) {
            if (stream) {
                pa_stream_set_read_callback(stream, nullptr, nullptr);
                pa_stream_disconnect(stream);
                pa_stream_unref(stream);
            }
        }
        if (m_context)
            pa_context_disconnect(m_context);
    }
    pa_threaded_mainloop_stop(m_loop);
    if (m_context)
        pa_context_unref(m_context);
    pa_threaded_mainloop_free(m_loop);
}

PulseCapture::OpenResult PulseCapture::open(SourceConverter& microphone, SourceConverter& output)
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return OpenResult::NoServer;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Velkani Beta");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Velkani Beta", properties);
    pa_proplist_free(properties);
    if (!m_context || pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start(m_loop) < 0)
        return OpenResult::NoServer;
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
    waitFor(m_loop, [&] {
        state = pa_context_get_state(m_context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (state != PA_CONTEXT_READY)
        return OpenResult::NoServer;
    m_microphone.converter = &microphone;
    if (!openStream("@DEFAULT_SOURCE@", "phone", m_microphone))
        return OpenResult::NoMicrophone;
    m_output.converter = &output;
    if (!openStream("@DEFAULT_MONITOR@", nullptr, m_output))
        return OpenResult::NoOutput;
    return OpenResult::Ok;
}

bool PulseCapture::openStream(const char* device, const char* role, Receiver& receiver)
{
    SourceLookup lookup;
    pa_operation* asking = nullptr;
    {
        const LoopLock lock(m_loop);
        asking = pa_context_get_source_info_by_name(m_context, device, onSourceInfo, &lookup);
    }
    if (!asking)
        return false;
    const bool answered = waitFor(m_loop, [&] { return lookup.done; });
    {
        const LoopLock lock(m_loop);
        // Cancelled first: a late answer must not reach the lookup once it is gone.
        pa_operation_cancel(asking);
        pa_operation_unref(asking);
    }
    if (!answered || !lookup.spec || lookup.spec->rate == 0 || lookup.spec->channels == 0)
        return false;
    if (!connectRecord(device, role, *lookup.spec, receiver))
        return false;
    pa_stream_state_t state = PA_STREAM_UNCONNECTED;
    waitFor(m_loop, [&] {
        state = pa_stream_get_state(receiver.stream);
        return settled(state);
    });
    return state == PA_STREAM_READY;
}

bool PulseCapture::connectRecord(
    const char* device, const char* role, const pa_sample_spec& deviceSpec, Receiver& receiver)
{
    const LoopLock lock(m_loop);
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, deviceSpec.rate, deviceSpec.channels };
    pa_proplist* properties = pa_proplist_new();
    if (role)
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, role);
    pa_stream* stream = pa_stream_new_with_proplist(m_context, "call recording", &spec, nullptr, properties);
    pa_proplist_free(properties);
    if (!stream)
        return false;
    // The converter is ready before the first packet can come.
    receiver.converter->open({ spec.channels, 32, true, spec.rate });
    receiver.stream = stream;
    pa_stream_set_read_callback(stream, onReadable, &receiver);
    // Fragments of one 20 ms cycle. Asking for the latency matters for the
    // monitor: unasked, a sink may render in blocks of seconds, and its
    // monitor then delivers nothing for that long. The buffer keeps the
    // server's bound: a source that hands over its blocks late would lose
    // most of each block in a buffer of one cycle or a few.
    const auto bytesPerMs = std::uint32_t(pa_bytes_per_second(&spec) / 1000);
    pa_buffer_attr attributes {};
    attributes.maxlength = std::uint32_t(-1);
    attributes.fragsize = bytesPerMs * 20;
    attributes.tlength = attributes.prebuf = attributes.minreq = std::uint32_t(-1);
    return pa_stream_connect_record(stream, device, &attributes, PA_STREAM_ADJUST_LATENCY) == 0;
}

void PulseCapture::take(std::vector<std::int16_t>& microphoneOut, std::vector<std::int16_t>& outputOut)
{
    const LoopLock lock(m_loop);
    for (auto [receiver, out] : { std::pair { &m_microphone, &microphoneOut }, std::pair { &m_output, &outputOut } }) {
        out->insert(out->end(), receiver->samples.begin(), receiver->samples.end());
        receiver->samples.clear();
    }
}

} // namespace velkani::host
