/*
 * Splits each call into work for the worker thread and a reply that stays on the main thread,
 * joined by an id. handle() checks the arguments, enqueue() stores the reply in m_pending and
 * queues the job, runWorker() runs it and posts the result back, and answer() looks the reply up
 * by its id. Whichever path takes an entry out of m_pending is the one that replies.
 */
#include "host/video_channel.h"

#include "host/channel_arguments.h"
#include "host/video_tools.h"

#include <QCoreApplication>

#include <system_error>

using namespace Qt::StringLiterals;

namespace velkani::host {

namespace {

using channels::EncodableList;
using channels::EncodableValue;
using channels::MethodCall;
using channels::MethodResult;

constexpr int kDefaultFrames = 10;
constexpr int kMaxFrames = 60;

MethodResult trimFailed()
{
    return MethodResult::error(u"trim_fail"_s, u"cut failed"_s);
}

EncodableValue pathList(const QStringList& paths)
{
    EncodableList list;
    for (const QString& path : paths)
        list.push_back(EncodableValue(path));
    return list;
}

} // namespace

VideoChannel::VideoChannel(channels::BinaryMessenger& messenger) : m_channel(messenger, u"velkani/video"_s)
{
    try {
        m_worker = std::thread([this] { runWorker(); });
    } catch (const std::system_error&) {
        // No worker: every call is answered as failed at once (enqueue).
    }
    m_channel.setHandler([this](const MethodCall& call, channels::MethodChannel::ResultCallback reply) {
        handle(call, std::move(reply));
    });
}

VideoChannel::~VideoChannel()
{
    m_channel.setHandler({});
    {
        // Set under the mutex: otherwise the worker could test m_stop just before the change, go
        // to sleep just after the notify, and never let the join return. A job already running is
        // not broken off; the join waits for it.
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    // Answers of jobs that finished go out first, in their order; then the
    // jobs that never ran are answered as failed.
    QCoreApplication::sendPostedEvents(&m_relay);
    m_relay.close();
    // The map is emptied before the replies run, so the loop walks a copy that no reply can alter.
    for (auto& [id, pending] : std::exchange(m_pending, {}))
        pending.reply(std::move(pending.failed));
}

void VideoChannel::handle(const MethodCall& call, channels::MethodChannel::ResultCallback reply)
{
    const bool frames = call.method == u"frames"_s;
    if (!frames && call.method != u"trim"_s)
        return reply(MethodResult::notImplemented());
    const QString path = textArgument(call.arguments, u"path");
    if (path.isEmpty())
        return reply(MethodResult::error(u"no_path"_s, u"path required"_s));
    if (frames) {
        // Clamped as 64-bit before the cast, so a huge number cannot wrap: 1000 gives 60, 0 gives
        // 1, and no count gives 10.
        const int count = int(std::clamp<std::int64_t>(
            integerArgument(call.arguments, u"count").value_or(kDefaultFrames), 1, kMaxFrames));
        // A strip that fails and one that never ran look the same to the caller: a success with an
        // empty list.
        return enqueue([path, count] { return MethodResult::success(pathList(frameStrip(path, count))); },
            MethodResult::success(EncodableList()), std::move(reply));
    }
    const std::optional<std::int64_t> startMs = integerArgument(call.arguments, u"startMs");
    const std::optional<std::int64_t> endMs = integerArgument(call.arguments, u"endMs");
    if (!startMs || !endMs || *startMs < 0 || *endMs <= *startMs)
        return reply(MethodResult::error(u"bad_args"_s, u"startMs < endMs required"_s));
    enqueue(
        [path, start = *startMs, end = *endMs] {
            const std::optional<QString> cut = cutVideo(path, start, end);
            return cut ? MethodResult::success(*cut) : trimFailed();
        },
        trimFailed(), std::move(reply));
}

void VideoChannel::enqueue(
    std::function<MethodResult()> work, MethodResult failed, channels::MethodChannel::ResultCallback reply)
{
    // Not joinable here means the constructor could not start the thread, so a queued job would
    // never run.
    if (!m_worker.joinable())
        return reply(std::move(failed));
    const quint64 id = m_nextId++;
    m_pending.emplace(id, Pending { std::move(reply), std::move(failed) });
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(Job { id, std::move(work) });
    }
    m_wake.notify_one();
}

void VideoChannel::runWorker()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            // Stopping wins over waiting jobs: they are answered as failed.
            if (m_stop)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs with the mutex released, so the main thread can queue further calls during a long
        // job.
        MethodResult result = job.work();
        // A refused post leaves the call pending: the destructor answers it.
        m_relay.post([this, id = job.id, result = std::move(result)]() mutable { answer(id, std::move(result)); });
    }
}

void VideoChannel::answer(quint64 id, MethodResult result)
{
    const auto pending = m_pending.find(id);
    if (pending == m_pending.end())
        return;
    auto reply = std::move(pending->second.reply);
    // Erased before the reply is called, so the entry is already gone if the reply leads back into
    // this object.
    m_pending.erase(pending);
    reply(std::move(result));
}

} // namespace velkani::host
