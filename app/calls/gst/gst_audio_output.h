#pragma once

// The one playback of received audio: every connection's decoded audio is
// mixed into one stream, passes the echo probe that the microphone's echo
// canceller listens to, and plays on the chosen PulseAudio sink. Inputs are
// added and removed from streaming threads.

#include "app/calls/gst/gst_handles.h"

#include <gst/app/gstappsrc.h>

#include <QString>

#include <mutex>

namespace velkani::gst {

class GstAudioOutput {
public:
    // Raw audio every input takes.
    static constexpr const char* kInputCaps = "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved";

    GstAudioOutput();
    ~GstAudioOutput();

    // The echo probe's name, for the microphone's echo canceller.
    QString probeName() const { return m_probeName; }
    // An input of the mix (owned by the output), or none when playback
    // could not start.
    GstAppSrc* addInput();
    void removeInput(GstAppSrc* input);
    // Plays on the sink of that PulseAudio name from now on.
    void selectDevice(const QString& sinkName);
    QString device() const;

private:
    mutable std::mutex m_mutex;
    QString m_probeName;
    ObjectPtr<GstElement> m_pipeline;
    GstElement* m_mixer = nullptr;
    GstElement* m_sink = nullptr;
    bool m_running = false;
};

} // namespace velkani::gst
