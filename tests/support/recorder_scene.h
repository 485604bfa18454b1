#pragma once

// The sound scene of the call recorder's tests, on a private PulseAudio
// server: a 440 Hz tone plays on the default output ("speakers") and a 1 kHz
// tone feeds the default source ("mic"). A null sink nobody asked for a
// latency renders in blocks of two seconds and takes a new client's request
// only at its next block, so listeners that ask for 20 ms, and one block's
// wait, make both sinks render in real time before a recording starts.

#include "tests/support/sound_server.h"

#include <QProcess>

#include <memory>
#include <vector>

namespace velkani::test {

class RecorderScene {
public:
    // The scene, or null when pulseaudio is missing or does not start.
    static std::unique_ptr<RecorderScene> start();
    // The same sinks and source without the tones: the recording holds only
    // what a test plays into "voice" (speech()).
    static std::unique_ptr<RecorderScene> startQuiet();
    // Plays a sound file into "voice" (the default source's sink) to its
    // end; false when paplay fails.
    bool speech(const QString& wavPath);
    ~RecorderScene();

    SoundServer& server() { return m_server; }
    // Starts the listeners once; false when parec cannot run.
    bool keepSinksRendering();

private:
    static std::unique_ptr<RecorderScene> startWith(const QString& tones);

    SoundServer m_server;
    std::vector<std::unique_ptr<QProcess>> m_listeners;
};

} // namespace velkani::test
