#pragma once

// The host's channel "velkani/video": "frames" (a strip of JPEG thumbnails)
// and "trim" (a cut of a time range without re-encoding), run as jobs on one
// worker thread in the order they were asked for. Answers go out on the main
// thread in that order. Every accepted call is answered exactly once: when
// the channel goes with jobs still queued, or its worker cannot start, they
// are answered as failed ("trim_fail", or an empty list of frames).

#include "channels/method_channel.h"
#include "host/platform_relay.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace velkani::host {

class VideoChannel {
public:
    // `messenger` (the host's end) must outlive the object.
    explicit VideoChannel(channels::BinaryMessenger& messenger);
    ~VideoChannel();
    VideoChannel(const VideoChannel&) = delete;
    VideoChannel& operator=(const VideoChannel&) = delete;

private:
    struct Job {
        quint64 id;
        std::function<channels::MethodResult()> work; // runs on the worker
    };
    struct Pending {
        channels::MethodChannel::ResultCallback reply;
        channels::MethodResult failed; // the answer when the job never runs
    };

    void handle(const channels::MethodCall& call, channels::MethodChannel::ResultCallback reply);
    void enqueue(std::function<channels::MethodResult()> work, channels::MethodResult failed,
        channels::MethodChannel::ResultCallback reply);
    void runWorker();
    void answer(quint64 id, channels::MethodResult result);

    PlatformRelay m_relay;
    channels::MethodChannel m_channel;
    // Main thread only.
    std::map<quint64, Pending> m_pending;
    quint64 m_nextId = 0;
    // Shared with the worker under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_stop = false;
    std::thread m_worker;
};

} // namespace velkani::host
