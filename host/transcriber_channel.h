#pragma once

// The host's channel "velkani/transcriber": turns a recorded WAV file into
// text with the installed PocketSphinx models. "start" answers at once; a
// worker thread recognises the file and reports "partial", "final" and then
// exactly one of "done", "cancelled" or "error" as calls of "event", carried
// to the main thread by its relay. Every event carries the "run" number the
// app gave in "start", so the app can tell a late event of an older run.
// Translation and summaries are not offered here.

#include "channels/method_channel.h"
#include "host/platform_relay.h"

#include <atomic>
#include <thread>

namespace velkani::host {

class TranscriberChannel {
public:
    // `messenger` (the host's end) must outlive the object.
    explicit TranscriberChannel(channels::BinaryMessenger& messenger);
    // Cancels a running transcription and drops the events not yet delivered.
    ~TranscriberChannel();
    TranscriberChannel(const TranscriberChannel&) = delete;
    TranscriberChannel& operator=(const TranscriberChannel&) = delete;

private:
    channels::MethodResult answer(const channels::MethodCall& call);
    channels::MethodResult start(const channels::EncodableValue& arguments);
    void transcribe(QString path, QString locale, channels::EncodableValue run);
    void postEvent(channels::EncodableMap event, const channels::EncodableValue& run);
    void finish(channels::EncodableMap event, const channels::EncodableValue& run);
    void finishWithError(const QString& code, const QString& message, const channels::EncodableValue& run);

    PlatformRelay m_relay;
    channels::MethodChannel m_channel;
    std::thread m_worker;
    std::atomic<bool> m_busy = false;
    std::atomic<bool> m_cancel = false;
};

} // namespace velkani::host
