// The archive stream of a transfer: the sender's header, slices with flow
// control and trailer, and the receiver's side of the same messages.

#include "app/calls/media/peer_signals.h"
#include "app/calls/transfer_engine.h"
#include "app/calls/transfer_limits.h"
#include "app/util/json_parse.h"

#include <QFileInfo>
#include <QPointer>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velkani {

namespace lim = transfer_limits;

namespace {

QString hexOf(const std::array<std::uint8_t, 32>& digest)
{
    // toHex writes lower-case digits, 64 for a SHA-256. onTrailer compares the text exactly, so a
    // sender must use the same case.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size())).toHex());
}

ByteView bytesOf(const QByteArray& bytes)
{
    // A view, not a copy: the array must stay alive and unchanged while it is in use.
    return ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

} // namespace

QCoro::Task<bool> TransferEngine::startSend(QString path)
{
    const QPointer<TransferEngine> self(this);
    m_sending = true;
    m_cancelled = false;
    m_error.reset();
    const QFileInfo file(path);
    if (!file.isFile()) {
        fail(u"archive missing"_s);
        co_return false;
    }
    m_totalBytes = file.size();
    m_bytesDone = 0;
    // A fresh one-shot, since one completed in an earlier run would end the wait below at once.
    m_open = {};
    enter(TransferPhase::connecting);
    std::optional<QString> error;
    try {
        auto opening = openConnection();
        co_await std::move(opening);
        if (!self || !m_connection)
            co_return false;
        const PeerConnectionPtr connection = m_connection;
        DataChannelInit init;
        init.ordered = true;
        init.protocol = u"velkani-xf"_s;
        // The channel is created before the offer because the offer describes only what the
        // connection holds at that moment; without it no data section would be negotiated.
        auto creating = connection->createDataChannel(u"velkani-transfer"_s, init);
        const std::shared_ptr<DataChannel> channel = co_await std::move(creating);
        if (!self || m_connection != connection)
            co_return false;
        if (!channel)
            throw std::runtime_error("data channel refused");
        wireChannel(channel);
        auto offering = connection->createOffer();
        const SessionDescription offer = co_await std::move(offering);
        auto setting = connection->setLocalDescription(offer);
        co_await std::move(setting);
        if (!self || m_connection != connection)
            co_return false;
        if (m_callbacks.signal)
            m_callbacks.signal(descriptionSignal("offer", offer));
        auto waiting = m_open.wait(lim::kChannelOpen);
        const std::optional<bool> opened = co_await std::move(waiting);
        if (!self)
            co_return false;
        // An empty result means the 45 seconds ran out. False means fail or dispose ended the
        // wait, so there is nothing more to report.
        if (!opened)
            throw std::runtime_error("data channel did not open in time");
        if (!*opened || m_phase == TransferPhase::failed)
            co_return false;
        auto streaming = stream(path);
        const bool confirmed = co_await std::move(streaming);
        co_return confirmed;
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    // Does nothing when the transfer has already ended, so the first reason stands.
    if (self && error)
        fail(*error);
    co_return false;
}

QCoro::Task<bool> TransferEngine::stream(QString path)
{
    const QPointer<TransferEngine> self(this);
    enter(TransferPhase::transferring);
    log(u"xf_send_start"_s, Json { { "bytes", m_totalBytes } });
    sendText(Json { { "t", "hdr" }, { "len", m_totalBytes }, { "v", 1 } });
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("archive unreadable");
    Sha256 hash;
    while (m_bytesDone < m_totalBytes) {
        if (m_phase == TransferPhase::failed || !m_channel)
            co_return false;
        if (m_cancelled) {
            fail(u"cancelled"_s);
            co_return false;
        }
        // The last slice is whatever remains: 70,000 bytes go out as 32,768, 32,768 and 4,464.
        const QByteArray slice = file.read(std::min(lim::kSlice, m_totalBytes - m_bytesDone));
        // A file that ends early stops the loop, but the trailer still goes out; the receiver then
        // counts fewer bytes than the header announced and answers "length".
        if (slice.isEmpty())
            break;
        hash.add(bytesOf(slice));
        m_channel->send(slice);
        countDone(slice.size());
        // The next slice is read only once there is room, so the whole archive never piles up in
        // the channel.
        auto waiting = waitForRoom();
        const bool room = co_await std::move(waiting);
        if (!self || !room)
            co_return false;
    }
    file.close();
    const QString sha = hexOf(hash.finish());
    // Renewed before the trailer is sent, as the verdict may arrive at any time after it.
    m_verdict = {};
    // The phase changes before the trailer goes out, so a channel closing right after it gets the
    // grace period in onChannelClosed instead of failing at once.
    enter(TransferPhase::verifying);
    sendText(Json { { "t", "eof" }, { "sha", sha } });
    auto waiting = m_verdict.wait(lim::kVerdict);
    const std::optional<bool> verdict = co_await std::move(waiting);
    if (!self)
        co_return false;
    if (!verdict)
        throw std::runtime_error("no verdict from the receiver in time");
    if (!*verdict) {
        // onText has put the receiver's reason into m_error before completing the verdict. If fail
        // itself woke this wait, the call changes nothing.
        fail(m_error.value_or(u"receiver rejected the archive"_s));
        co_return false;
    }
    log(u"xf_send_done"_s, Json { { "bytes", m_totalBytes } });
    enter(TransferPhase::done);
    tearDown();
    co_return true;
}

QCoro::Task<bool> TransferEngine::waitForRoom()
{
    const QPointer<TransferEngine> self(this);
    for (int waits = 0; m_channel && m_channel->bufferedAmount() > lim::kBufferedHigh; ++waits) {
        if (m_cancelled || m_phase == TransferPhase::failed) {
            fail(u"cancelled"_s);
            co_return false;
        }
        // The count starts anew with each slice: 2,400 polls of 25 ms are 60 seconds in which the
        // channel never fell to the limit.
        if (waits > lim::kBufferPollsPerSlice) {
            fail(u"stalled"_s);
            co_return false;
        }
        co_await delayFor(lim::kBufferPoll);
        if (!self)
            co_return false;
    }
    // False when a teardown took the channel during the wait.
    co_return m_channel != nullptr;
}

QCoro::Task<std::optional<QString>> TransferEngine::startReceive(QString path)
{
    const QPointer<TransferEngine> self(this);
    m_sending = false;
    m_cancelled = false;
    m_error.reset();
    m_bytesDone = 0;
    m_totalBytes = 0;
    m_receivePath = path;
    // Must be fresh before the connection opens, because a failure from then on completes it and
    // the wait below has to see that.
    m_received = {};
    enter(TransferPhase::connecting);
    std::optional<QString> error;
    try {
        auto opening = openConnection();
        co_await std::move(opening);
        if (!self)
            co_return std::nullopt;
        auto waiting = m_received.wait(lim::kReception);
        const std::optional<std::optional<QString>> received = co_await std::move(waiting);
        if (!self)
            co_return std::nullopt;
        // The outer optional is empty when the 7,200 seconds ran out. The inner one is empty when
        // the transfer failed, and fail has then already recorded why.
        if (!received)
            throw std::runtime_error("the archive did not arrive in time");
        const std::optional<QString> verified = *received;
        co_return verified;
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    if (self && error)
        fail(*error);
    co_return std::nullopt;
}

void TransferEngine::onMessage(const DataChannelMessage& message)
{
    // Qt does not support exceptions thrown out of a slot, so the errors of the handlers below,
    // such as a header without "len", end here as a failed transfer.
    try {
        if (message.binary) {
            onReceivedBytes(message.data);
            return;
        }
        const Json parsed = parseJson(message.data);
        if (parsed.is_discarded())
            throw std::runtime_error("transfer message is not JSON");
        if (parsed.is_object())
            onText(parsed);
    } catch (const std::exception& failure) {
        fail(QString::fromUtf8(failure.what()));
    }
}

void TransferEngine::onReceivedBytes(const QByteArray& bytes)
{
    // Bytes before a header, or after the trailer, belong to no archive.
    if (!m_output)
        return;
    // A full disk shows as a short count or -1; going on would leave a gap in the file.
    if (m_output->write(bytes) != bytes.size())
        throw std::runtime_error("archive write failed");
    // m_hash exists whenever m_output does: onHeader sets both, and onTrailer takes both away.
    m_hash->add(bytesOf(bytes));
    countDone(bytes.size());
}

void TransferEngine::onText(const Json& message)
{
    const Json kind = message.value("t", Json());
    if (kind == "hdr") {
        onHeader(message);
    } else if (kind == "eof") {
        onTrailer(message);
    } else if (kind == "ok") {
        m_verdict.complete(true);
    } else if (kind == "bad") {
        const Json why = message.value("why", Json());
        // Stored before the verdict completes, because stream reads m_error when it wakes.
        m_error = u"receiver: "_s + (why.is_string() ? qstr(why.get<std::string>()) : QString());
        m_verdict.complete(false);
    }
}

void TransferEngine::onHeader(const Json& header)
{
    // Kept apart from m_totalBytes, which serves progress and can be set from outside; the final
    // length check uses this value.
    m_announced = header.at("len").get<qint64>();
    m_totalBytes = m_announced;
    m_bytesDone = 0;
    if (m_output)
        m_output->close();
    // Leftovers of an earlier attempt go first. The new file becomes m_output only once it is
    // open, so bytes are never written to one that failed to open.
    QFile::remove(m_receivePath);
    auto output = std::make_unique<QFile>(m_receivePath);
    if (!output->open(QIODevice::WriteOnly))
        throw std::runtime_error("archive file could not be opened");
    m_output = std::move(output);
    m_hash = std::make_unique<Sha256>();
    log(u"xf_recv_start"_s, Json { { "bytes", m_totalBytes } });
    enter(TransferPhase::transferring);
}

void TransferEngine::onTrailer(const Json& trailer)
{
    enter(TransferPhase::verifying);
    // Moving the file out makes onReceivedBytes ignore late bytes. It is closed before the path is
    // handed on, so a reader finds all that was written.
    if (const std::unique_ptr<QFile> output = std::move(m_output)) {
        output->flush();
        output->close();
    }
    const std::unique_ptr<Sha256> hash = std::move(m_hash);
    // Without a header there is no hash and the empty text cannot pass. On a fresh engine the
    // length fails too, as 0 bytes are compared with -1.
    const QString hex = hash ? hexOf(hash->finish()) : QString();
    const Json sha = trailer.value("sha", Json());
    const QString expected = sha.is_string() ? qstr(sha.get<std::string>()) : QString();
    const bool lengthMatches = m_bytesDone == m_announced;
    if (lengthMatches && !hex.isEmpty() && hex == expected) {
        sendText(Json { { "t", "ok" }, { "n", m_bytesDone } });
        log(u"xf_recv_done"_s, Json { { "bytes", m_bytesDone } });
        // Entered before the path is handed over: the sender closes its side after the "ok", and
        // in this phase that close is no failure.
        enter(TransferPhase::importing);
        m_received.complete(m_receivePath);
        return;
    }
    // The verdict must go out before fail, whose teardown takes m_channel away; sendText would
    // then send nothing.
    sendText(Json { { "t", "bad" }, { "why", lengthMatches ? "hash" : "length" } });
    fail(lengthMatches ? u"archive hash mismatch"_s : u"archive truncated"_s);
}

void TransferEngine::sendText(const Json& message)
{
    if (m_channel)
        m_channel->send(qstr(message.dump()));
}

void TransferEngine::countDone(qint64 bytes)
{
    m_bytesDone += bytes;
    // Eight full slices make 262,144 bytes, and 262,144 / 32,768 = 8 gives a notice; nine give
    // none. A remainder at the end needs no notice of its own, as entering the verifying phase
    // sends one.
    if ((m_bytesDone / lim::kSlice) % lim::kSlicesPerNotice == 0)
        notifyListeners();
}

} // namespace velkani
