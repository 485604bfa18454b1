#pragma once

// The call recorder's two capture streams on the PulseAudio client library
// (PipeWire's pulse server answers it too): the default source, with the
// role "phone", and the monitor of the default sink. Both record 32-bit
// floats at the device's own rate and channel count. The library's own
// thread converts each packet as it comes; the owner collects the samples.

#include "host/source_converter.h"

#include <cstdint>
#include <vector>

struct pa_context;
struct pa_sample_spec;
struct pa_stream;
struct pa_threaded_mainloop;

namespace velkani::host {

class PulseCapture {
public:
    enum class OpenResult { Ok, NoServer, NoMicrophone, NoOutput };

    PulseCapture() = default;
    ~PulseCapture();
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    // Connects to the default server and opens both streams, each step
    // bounded in time. The converters get the formats the streams deliver
    // and must outlive the object.
    OpenResult open(SourceConverter& microphone, SourceConverter& output);

    // Appends each stream's samples since the last take.
    void take(std::vector<std::int16_t>& microphoneOut, std::vector<std::int16_t>& outputOut);

    // One stream and the samples it brought since the last take; touched
    // only with the loop's lock held.
    struct Receiver {
        pa_stream* stream = nullptr;
        SourceConverter* converter = nullptr;
        std::vector<std::int16_t> samples;
    };

private:
    bool openStream(const char* device, const char* role, Receiver& receiver);
    bool connectRecord(const char* device, const char* role, const pa_sample_spec& deviceSpec, Receiver& receiver);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    Receiver m_microphone;
    Receiver m_output;
};

} // namespace velkani::host
