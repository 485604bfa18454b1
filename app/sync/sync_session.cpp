/*
 * Runs one sync in which both devices take the same steps: send a manifest, read the other's, send
 * a delta made from it, import the other's delta and swap counts. The transport's frames, errors
 * and end enter a queue that a single pump empties in order. The handlers settle one-shots, by
 * blob kind in m_waiting and for the final count in m_otherCount, and exchange waits on these. The
 * first failure is kept in m_failure and wakes those waits; run then cleans up and reports it.
 */
#include "app/sync/sync_session.h"

#include "app/crypto/primitives/bytes.h"
#include "app/sync/sync_limits.h"
#include "app/util/json_parse.h"
#include "app/util/quietly.h"

#include <QFile>
#include <QFileInfo>

#include <limits>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// These names travel in the blob headers, so both devices must use the same ones. A manifest is
// held in memory, while a blob of another kind gets a file path.
const QString kManifest = u"man"_s;
const QString kDelta = u"delta"_s;

} // namespace

// run calls shared_from_this, which needs a shared_ptr to own the session already.
std::shared_ptr<SyncSession> SyncSession::create(
    std::shared_ptr<SyncTransport> transport, SyncSessionHooks hooks, QString temporaryFolder)
{
    return std::shared_ptr<SyncSession>(
        new SyncSession(std::move(transport), std::move(hooks), std::move(temporaryFolder)));
}

SyncSession::SyncSession(std::shared_ptr<SyncTransport> transport, SyncSessionHooks hooks, QString temporaryFolder)
    : m_transport(std::move(transport)), m_hooks(std::move(hooks)), m_temporaryFolder(std::move(temporaryFolder))
{
}

QCoro::Task<SyncResult> SyncSession::run()
{
    const auto self = shared_from_this();
    // The session owns the transport, so a strong pointer in the listener would form a cycle. The
    // strong one above keeps the session alive for the length of the run.
    const std::weak_ptr<SyncSession> weak = self;
    m_transport->frames().listen(FrameListener { [weak](SyncFrame frame) {
                                                    if (auto session = weak.lock())
                                                        session->enqueue(Event { std::move(frame), nullptr });
                                                },
        [weak](std::exception_ptr error) {
            if (auto session = weak.lock())
                session->enqueue(Event { std::nullopt, std::move(error) });
        },
        [weak] {
            // An event with neither frame nor error stands for the end of the stream.
            if (auto session = weak.lock())
                session->enqueue(Event {});
        } });
    std::optional<SyncResult> result;
    // A catch handler cannot co_await, so the error is kept and the clean-up runs after the block,
    // on success as well as failure.
    std::exception_ptr error;
    try {
        auto exchanging = exchange();
        result = co_await std::move(exchanging);
    } catch (...) {
        error = std::current_exception();
    }
    std::optional<SyncFailure> failure;
    if (error) {
        // A wait that ran out stops the run as "timeout"; the user reads that
        // the other device stopped answering.
        bool timedOut = false;
        try {
            std::rethrow_exception(error);
        } catch (const SyncTimeout&) {
            // With a failure already recorded, that failure is the real reason and the timeout is
            // not reported.
            timedOut = !m_failure;
        } catch (...) {
        }
        // Marks the session finished, so that events still queued are dropped during clean-up.
        // When the run had already finished, m_failure stays unset and the error itself is
        // converted below.
        fail(error);
        failure = timedOut ? SyncFailure(u"the other device stopped answering"_s)
                           : m_failure.value_or(SyncFailure::of(error));
    }
    auto cleaning = cleanUp();
    co_await std::move(cleaning);
    if (failure)
        throw *failure;
    co_return *result;
}

QCoro::Task<SyncResult> SyncSession::exchange()
{
    reportStage(SyncStage::exchanging);
    auto making = m_hooks.manifest();
    const Json manifest = co_await std::move(making);
    const QByteArray manifestBytes = QByteArray::fromStdString(manifest.dump());
    // Both devices send before they wait, so neither holds the other up. A manifest that arrives
    // early stays in its slot until awaitBlob asks for it.
    auto sendingManifest = sendBlob(kManifest, std::nullopt, manifestBytes);
    co_await std::move(sendingManifest);

    auto awaitingManifest = awaitBlob(kManifest);
    const SyncBlob theirs = co_await std::move(awaitingManifest);
    Json other = parseJson(theirs.bytes.value_or(QByteArray()));
    if (!other.is_object())
        throw SyncFailure(u"the other device sent no manifest"_s);

    reportStage(SyncStage::preparing);
    auto preparing = m_hooks.delta(std::move(other));
    m_producedDelta = co_await std::move(preparing);

    reportStage(SyncStage::sending);
    // Without a delta file this still sends a header of length 0 and an end, because the other
    // device waits for a delta blob in any case.
    auto sendingDelta = sendBlob(kDelta, m_producedDelta, std::nullopt);
    co_await std::move(sendingDelta);
    if (m_hooks.log)
        m_hooks.log(u"sync_sent"_s, Json { { "bytes", m_sent } });

    reportStage(SyncStage::receiving);
    auto awaitingDelta = awaitBlob(kDelta);
    const SyncBlob delta = co_await std::move(awaitingDelta);
    qint64 count = 0;
    if (delta.path) {
        reportStage(SyncStage::importing);
        auto importing = m_hooks.importDelta(*delta.path);
        const std::optional<qint64> imported = co_await std::move(importing);
        if (!imported) {
            // Sent quietly, so that a failed send does not replace the import failure as the
            // reason.
            auto refusing = quietly(sendJson(Json { { "t", "err" }, { "why", "import" } }));
            co_await std::move(refusing);
            throw SyncFailure(u"what the other device sent could not be taken"_s);
        }
        count = *imported;
    }
    // Goes out only after the import, so the other device learns how many were really taken.
    auto finishing = sendJson(Json { { "t", "done" }, { "n", count } });
    co_await std::move(finishing);

    auto waiting = m_otherCount.wait(sync_limits::kStageLimit);
    const std::optional<qint64> otherCount = co_await waiting;
    if (!otherCount)
        throw SyncTimeout();
    // From here on handle ignores events, so the other device closing the connection no longer
    // counts as a failure.
    m_finished = true;
    reportStage(SyncStage::done);
    if (m_hooks.log)
        m_hooks.log(u"sync_done"_s, Json { { "in", count }, { "out", *otherCount } });
    co_return SyncResult { count, *otherCount };
}

QCoro::Task<> SyncSession::cleanUp()
{
    // Stops listening first. The received delta is removed below even when its import succeeded,
    // as the session owns that file.
    m_transport->frames().cancel();
    if (m_producedDelta)
        QFile::remove(*m_producedDelta);
    for (const auto& [kind, slot] : m_waiting) {
        if (slot.value() && slot.value()->path)
            QFile::remove(*slot.value()->path);
    }
    m_inbound.reset();
    auto closing = quietly(m_transport->close());
    co_await std::move(closing);
}

QCoro::Task<SyncBlob> SyncSession::awaitBlob(QString kind)
{
    // An empty result means the time ran out; a failed session makes the wait throw its failure
    // instead.
    auto waiting = waitFor(kind).wait(sync_limits::kStageLimit);
    const std::optional<SyncBlob> blob = co_await waiting;
    if (!blob)
        throw SyncTimeout();
    co_return *blob;
}

QCoro::Task<> SyncSession::sendJson(Json frame)
{
    auto sending = m_transport->sendText(qstr(frame.dump()));
    co_await std::move(sending);
}

QCoro::Task<> SyncSession::sendBlob(QString kind, std::optional<QString> path, std::optional<QByteArray> bytes)
{
    // Measured once and announced up front. The loop below reads no more than this, even if the
    // file grows.
    const qint64 length = path ? QFileInfo(*path).size() : bytes ? bytes->size() : 0;
    m_toSend += length;
    auto heading = sendJson(Json { { "t", "blob" }, { "k", kind }, { "len", length } });
    co_await std::move(heading);
    Sha256 sha;
    if (path) {
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("could not read the delta file");
        qint64 remaining = length;
        while (remaining > 0) {
            // Lets a long delta stop between chunks once the session has failed.
            if (m_finished)
                throw SyncFailure(u"stopped"_s);
            // A file of 70,000 bytes goes out as chunks of 32,768, 32,768 and 4,464.
            const QByteArray chunk = file.read(std::min(remaining, sync_limits::kChunkSize));
            if (chunk.isEmpty())
                break;
            remaining -= chunk.size();
            auto pushing = pushChunk(chunk, sha);
            co_await std::move(pushing);
        }
    } else if (bytes) {
        for (qint64 offset = 0; offset < bytes->size(); offset += sync_limits::kChunkSize) {
            auto pushing = pushChunk(bytes->mid(offset, sync_limits::kChunkSize), sha);
            co_await std::move(pushing);
        }
    }
    // The digest covers the chunks in the order sent and can only follow them, since it is
    // computed along the way.
    const QByteArray digest = toByteArray(sha.finish()).toHex();
    auto ending = sendJson(Json { { "t", "end" }, { "k", kind }, { "sha", digest.toStdString() } });
    co_await std::move(ending);
}

QCoro::Task<> SyncSession::pushChunk(QByteArray chunk, Sha256& sha)
{
    sha.add(bytesOf(chunk));
    // Read before the chunk is moved into the send, which may leave it empty.
    const qint64 size = chunk.size();
    auto sending = m_transport->sendBytes(std::move(chunk));
    co_await std::move(sending);
    m_sent += size;
    reportProgress();
    // Holds the sender back while more than 1 MiB is queued. The count starts anew for each chunk:
    // after 3,001 pauses of 20 ms, about 60 s, the chunk counts as stalled.
    for (int pauses = 0;; ++pauses) {
        auto polling = m_transport->buffered();
        const qint64 queued = co_await std::move(polling);
        if (queued <= sync_limits::kBufferLimit)
            co_return;
        if (m_finished)
            throw SyncFailure(u"stopped"_s);
        if (pauses == sync_limits::kFlowPauses)
            throw SyncFailure(u"the connection stalled"_s);
        co_await delayFor(sync_limits::kFlowPause);
    }
}

void SyncSession::enqueue(Event event)
{
    m_queue.push_back(std::move(event));
    if (!m_pumping) {
        // Set before the pump starts, because it runs at once inside this call and an event added
        // meanwhile must not start a second one. Two pumps could handle frames out of order.
        m_pumping = true;
        // The pump holds the session until the queue is empty; QCoro keeps
        // the started coroutine alive without its task.
        auto pumping = pump(shared_from_this());
        Q_UNUSED(pumping);
    }
}

QCoro::Task<> SyncSession::pump(std::shared_ptr<SyncSession> self)
{
    while (!self->m_queue.empty()) {
        Event event = std::move(self->m_queue.front());
        self->m_queue.pop_front();
        auto handling = self->handle(std::move(event));
        co_await std::move(handling);
    }
    // Nothing suspends between finding the queue empty and this line, so no event can slip in and
    // be left behind.
    self->m_pumping = false;
}

QCoro::Task<> SyncSession::handle(Event event)
{
    if (m_finished)
        co_return;
    if (event.error) {
        // A transport that knows why it failed (a sealed frame that did not
        // open) says so; any other break reads the same to the user.
        try {
            std::rethrow_exception(event.error);
        } catch (const SyncFailure&) {
            fail(event.error);
        } catch (...) {
            fail(std::make_exception_ptr(SyncFailure(u"the connection broke"_s)));
        }
        co_return;
    }
    if (!event.frame) {
        // Once the other count is in, the other device has sent its last message and may leave
        // first.
        if (!m_otherCount.settled())
            fail(std::make_exception_ptr(SyncFailure(u"the other device went away"_s)));
        co_return;
    }
    std::exception_ptr error;
    try {
        onFrame(*event.frame);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return;
    // The other device hears that this one gave up before the run ends and
    // closes the transport.
    auto announcing = quietly(sendJson(Json { { "t", "err" }, { "why", "protocol" } }));
    // The message has already been started, so it is queued before this wakes run, which goes on
    // to close the transport.
    fail(error);
    co_await std::move(announcing);
}

void SyncSession::onFrame(const SyncFrame& frame)
{
    if (const auto* bytes = std::get_if<QByteArray>(&frame)) {
        // Byte frames carry no kind; they belong to whichever blob is open.
        if (!m_inbound)
            throw SyncFailure(u"bytes outside a blob"_s);
        m_inbound->add(*bytes);
        m_received += bytes->size();
        reportProgress();
        return;
    }
    onText(std::get<QString>(frame));
}

void SyncSession::onText(const QString& text)
{
    const Json frame = parseJson(text);
    if (frame.is_discarded())
        throw SyncFailure(u"a frame that is not JSON"_s);
    // JSON that is not an object is skipped, as is an object whose type is missing or unknown.
    // Only text that does not parse ends the run.
    if (!frame.is_object())
        return;
    const Json type = frame.value("t", Json());
    if (type == "blob") {
        onBlobHeader(frame);
    } else if (type == "end") {
        onBlobEnd(frame);
    } else if (type == "done") {
        const Json n = frame.value("n", Json());
        // A count that is missing or not an integer is taken as 0, so the wait still ends.
        m_otherCount.complete(n.is_number_integer() ? n.get<qint64>() : 0);
    } else if (type == "err") {
        const Json why = frame.value("why", Json());
        // Fails directly instead of throwing, so that handle does not answer one error message
        // with another.
        fail(std::make_exception_ptr(SyncFailure(
            u"the other device stopped: "_s + (why.is_string() ? qstr(why.get<std::string>()) : QString()))));
    }
}

void SyncSession::onBlobHeader(const Json& frame)
{
    const Json kind = frame.value("k", Json());
    const Json length = frame.value("len", Json());
    // The JSON library stores parsed non-negative integers as unsigned, so only a signed value can
    // be negative here.
    if (!kind.is_string() || !length.is_number_integer() || (!length.is_number_unsigned() && length.get<qint64>() < 0))
        throw SyncFailure(u"a bad blob header"_s);
    // Since byte frames do not name their blob, a second open blob would make them ambiguous.
    if (m_inbound)
        throw SyncFailure(u"two blobs at once"_s);
    const QString name = qstr(kind.get<std::string>());
    // Compared as unsigned before the conversion below, where a value beyond the signed range
    // would turn negative. A length of 300,000,000 is refused for a manifest but accepted for a
    // delta.
    if (length.is_number_unsigned() && length.get<quint64>() > quint64(sync_limits::kManifestLimit)) {
        if (name == kManifest)
            throw SyncFailure(u"the manifest is too large"_s);
        if (length.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            throw SyncFailure(u"a bad blob header"_s);
    }
    const qint64 announced = length.get<qint64>();
    m_toReceive += announced;
    std::optional<QString> path;
    if (name != kManifest)
        path = syncInboundPath(m_temporaryFolder);
    m_inbound = std::make_unique<SyncInbound>(name, announced, path);
}

void SyncSession::onBlobEnd(const Json& frame)
{
    // Taken out of the member first, so no blob stays open whichever check below throws.
    std::unique_ptr<SyncInbound> inbound = std::move(m_inbound);
    const Json kind = frame.value("k", Json());
    if (!inbound || !kind.is_string() || qstr(kind.get<std::string>()) != inbound->kind())
        throw SyncFailure(u"an end without its blob"_s);
    SyncBlob blob = inbound->finish(frame.value("sha", Json()));
    OneShot<SyncBlob>& slot = waitFor(inbound->kind());
    // The first blob of a kind keeps the slot. The second one's file is removed here because
    // cleanUp knows only the files held in slots.
    if (slot.settled()) {
        if (blob.path)
            QFile::remove(*blob.path);
        throw SyncFailure(u"a blob sent twice"_s);
    }
    slot.complete(std::move(blob));
}

OneShot<SyncBlob>& SyncSession::waitFor(const QString& kind)
{
    // Created by whoever comes first, the waiter or the arriving blob. After a failure a new slot
    // fails at once; otherwise its waiter would sit out the full 7,200 s.
    OneShot<SyncBlob>& slot = m_waiting[kind];
    if (m_failure)
        slot.fail(std::make_exception_ptr(*m_failure));
    return slot;
}

void SyncSession::fail(std::exception_ptr error)
{
    // The first failure wins, and one that comes after a completed run is ignored.
    if (m_finished)
        return;
    m_finished = true;
    m_failure = SyncFailure::of(error);
    const auto failure = std::make_exception_ptr(*m_failure);
    for (auto& [kind, slot] : m_waiting)
        slot.fail(failure);
    m_otherCount.fail(failure);
}

void SyncSession::reportStage(SyncStage stage)
{
    if (m_hooks.stage)
        m_hooks.stage(stage);
}

void SyncSession::reportProgress()
{
    // Both totals grow as blobs are announced: with a manifest of 1,000 bytes and a delta of
    // 70,000, the total to send is first 1,000 and later 71,000.
    if (m_hooks.progress)
        m_hooks.progress(m_sent, m_toSend, m_received, m_toReceive);
}

} // namespace velkani
