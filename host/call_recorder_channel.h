#pragma once

// The host's channel "velkani/call_recorder": records a call's audio, what
// the user says (the default source) mixed with what the desktop plays (the
// monitor of the default sink), into a 16 kHz mono 16-bit WAV file at a path
// the app chooses. A capture thread of its own reads both sources every
// 20 ms; every answer is given inside the method handler, and the main
// thread never waits without bound: "start" at most 5 s, "stop" for the
// final drain.

#include "channels/method_channel.h"

#include <QString>

#include <memory>
#include <thread>

namespace velkani::host {

class CallRecorderChannel {
public:
    // `messenger` (the host's end) must outlive the object.
    explicit CallRecorderChannel(channels::BinaryMessenger& messenger);
    // Finishes a recording that still runs, so its file is complete.
    ~CallRecorderChannel();
    CallRecorderChannel(const CallRecorderChannel&) = delete;
    CallRecorderChannel& operator=(const CallRecorderChannel&) = delete;

    struct Capture;

private:
    channels::MethodResult answer(const channels::MethodCall& call);
    // An empty answer on success, else the error code.
    QString start(const QString& path);
    // Milliseconds recorded; 0 when nothing was recording.
    std::int64_t stop();
    void joinCapture();

    channels::MethodChannel m_channel;
    // Shared with the capture thread, which may outlive a start that gave up on it.
    std::shared_ptr<Capture> m_capture;
    std::thread m_thread;
    // Joins a capture thread that did not get ready in time.
    std::thread m_reaper;
};

} // namespace velkani::host
