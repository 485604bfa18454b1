/*
 * Runs each recording on a thread of its own and answers the app's calls around it. start() makes
 * a fresh Capture, launches captureLoop and waits until the loop has opened the sources and the
 * file or named an error. The loop then moves samples through the mixer into the file until
 * `stopping` is set, drains once more and finishes the file. stop() sets that flag, joins the
 * thread and turns the sample count into milliseconds.
 */
#include "host/call_recorder_channel.h"
#include "host/channel_arguments.h"

#include "host/pulse_capture.h"
#include "host/recording_mixer.h"
#include "host/wav_writer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

using namespace Qt::StringLiterals;

namespace velkani::host {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodCall;
using channels::MethodResult;

// What the capture thread and the main thread share for one recording.
struct CallRecorderChannel::Capture {
    // True from the opened file until finish() has returned; start() answers "busy" meanwhile.
    std::atomic<bool> running = false;
    // Polled once per cycle, so the loop may notice it about 20 ms late.
    std::atomic<bool> stopping = false;
    std::atomic<std::int64_t> writtenSamples = 0;

    // Guards `ready` and `startError`.
    std::mutex mutex;
    std::condition_variable readyChanged;
    bool ready = false;
    QString startError; // read only after `ready`

    // Ends the wait in start() with an error code; `running` stays false.
    void fail(const QString& error)
    {
        const std::lock_guard lock(mutex);
        startError = error;
        ready = true;
        readyChanged.notify_all();
    }
};

namespace {

constexpr auto startBound = std::chrono::seconds(5);
constexpr auto cycle = std::chrono::milliseconds(20);

void writeMixed(WavWriter& file, CallRecorderChannel::Capture& capture, const std::vector<std::int16_t>& mixed)
{
    if (mixed.empty())
        return;
    // Counts what append() returns, not mixed.size(), and stop() derives the length from it.
    capture.writtenSamples += std::int64_t(file.append(mixed));
}

// Takes its arguments by value: the thread's own reference keeps the Capture alive after start()
// gave up and a later start replaced m_capture.
void captureLoop(const std::shared_ptr<CallRecorderChannel::Capture> capture, const QString path)
{
    SourceConverter microphone;
    SourceConverter output;
    PulseCapture sources;
    // Opened without the lock: wait_for must retake the mutex before it can return, so a slow open
    // under it would stretch the time limit.
    switch (sources.open(microphone, output)) {
    case PulseCapture::OpenResult::Ok:
        break;
    case PulseCapture::OpenResult::NoServer:
    case PulseCapture::OpenResult::NoMicrophone:
        capture->fail(u"no_mic"_s);
        return;
    case PulseCapture::OpenResult::NoOutput:
        capture->fail(u"no_render"_s);
        return;
    }
    WavWriter file;
    {
        // Under the lock that "start" waits with: once it gave up and
        // answered, no file is made.
        const std::lock_guard lock(capture->mutex);
        if (capture->stopping)
            return;
        const bool opened = file.open(path);
        // Set before start() can wake, so a "running" call right after a successful start sees
        // true.
        capture->running = opened;
        capture->ready = true;
        capture->startError = opened ? QString() : u"open_fail"_s;
        capture->readyChanged.notify_all();
        if (!opened)
            return;
    }

    RecordingMixer mixer;
    while (!capture->stopping) {
        std::this_thread::sleep_for(cycle);
        sources.take(mixer.microphonePending(), mixer.outputPending());
        writeMixed(file, *capture, mixer.takeCycle());
    }
    // The final drain: what came in since the last cycle.
    sources.take(mixer.microphonePending(), mixer.outputPending());
    writeMixed(file, *capture, mixer.takeAll());
    file.finish();
    capture->running = false;
}

} // namespace

CallRecorderChannel::CallRecorderChannel(channels::BinaryMessenger& messenger)
    : m_channel(messenger, u"velkani/call_recorder"_s)
{
    m_channel.setHandler(
        [this](const MethodCall& call, channels::MethodChannel::ResultCallback reply) { reply(answer(call)); });
}

CallRecorderChannel::~CallRecorderChannel()
{
    // The handler captures `this`, so it goes before the members it uses.
    m_channel.setHandler({});
    stop();
    // Destroying a std::thread that is still joinable would terminate the process.
    if (m_reaper.joinable())
        m_reaper.join();
}

MethodResult CallRecorderChannel::answer(const MethodCall& call)
{
    if (call.method == u"available"_s)
        return MethodResult::success(true);
    if (call.method == u"running"_s)
        return MethodResult::success(m_capture && m_capture->running.load());
    if (call.method == u"start"_s) {
        const QString path = textArgument(call.arguments, u"path");
        if (path.isEmpty())
            return MethodResult::error(u"bad_args"_s, u"start needs {'path': String}"_s);
        const QString error = start(path);
        if (!error.isEmpty())
            return MethodResult::error(error, u"call recorder could not start"_s);
        return MethodResult::success(true);
    }
    if (call.method == u"stop"_s)
        return MethodResult::success(EncodableMap { { u"ms"_s, EncodableValue(stop()) } });
    return MethodResult::notImplemented();
}

void CallRecorderChannel::joinCapture()
{
    // Not joinable when no thread was started, when it was joined already, or when start() moved
    // it to the reaper.
    if (m_thread.joinable())
        m_thread.join();
}

QString CallRecorderChannel::start(const QString& path)
{
    if (m_capture && m_capture->running)
        return u"busy"_s;
    // Assigning to a joinable std::thread would terminate the process.
    joinCapture();
    auto capture = std::make_shared<Capture>();
    m_capture = capture;
    try {
        m_thread = std::thread(captureLoop, capture, path);
    } catch (const std::system_error&) {
        return u"open_fail"_s;
    }
    std::unique_lock lock(capture->mutex);
    // The predicate covers a loop that got ready before this wait began, as well as spurious
    // wakeups.
    if (!capture->readyChanged.wait_for(lock, startBound, [&] { return capture->ready; })) {
        // Not ready in time: told to stop, and joined away from this thread.
        capture->stopping = true;
        // The late thread needs this mutex to see `stopping` or to report a failure, so joining it
        // with the lock held would deadlock.
        lock.unlock();
        if (m_reaper.joinable())
            m_reaper.join();
        // Shared, so a reaper that cannot be made leaves the thread here to join.
        const auto late = std::make_shared<std::thread>(std::move(m_thread));
        try {
            m_reaper = std::thread([late] { late->join(); });
        } catch (const std::system_error&) {
            late->join();
        }
        return u"open_fail"_s;
    }
    const QString error = capture->startError;
    lock.unlock();
    if (!error.isEmpty())
        joinCapture();
    return error;
}

std::int64_t CallRecorderChannel::stop()
{
    if (!m_thread.joinable() || !m_capture)
        return 0;
    m_capture->stopping = true;
    joinCapture();
    // 16 samples make a millisecond at 16 kHz: 48000 samples give 3000. Read after the join, so
    // the final drain is counted.
    return m_capture->writtenSamples / 16;
}

} // namespace velkani::host
