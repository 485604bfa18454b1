/*
 * Gives received videos a sealed poster file beside the video, from one of two sources.
 * adoptWirePoster() checks the small picture that came with the message and seals it in the
 * background; makePoster() works from a stored video through a temporary plain copy, a host frame
 * and writePosterBytes(). Both leave an existing poster alone and seal with the message's own
 * media key. Work that resumes after a wait checks the life token before it uses the members
 * again.
 */
#include "app/state/media/incoming_posters.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/velkani_storage.h"
#include "app/state/common/completion.h"
#include "app/state/common/state_log.h"
#include "app/state/media/media_blob_ids.h"
#include "app/state/media/media_hooks.h"
#include "app/state/media/media_tmp_copies.h"
#include "app/util/optional_text.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Written beside and renamed into place, so a poster is whole or absent.
void writeFlushed(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("poster not writable");
}

} // namespace

// The three arguments are kept as references, so they must outlive this object.
IncomingPosters::IncomingPosters(const MediaHooks& hooks, MediaTmpCopies& copies, const LifeToken& life)
    : m_hooks(hooks), m_copies(copies), m_life(life)
{
}

// Lets a poster be placed before its video is downloaded: a recorded path wins, otherwise the
// place is derived from the blob id, as in "<blobId>.enc" under "media".
std::optional<QString> IncomingPosters::videoHomePath(const Message& message)
{
    if (hasText(message.mediaPath()))
        return message.mediaPath();
    const std::optional<QString>& blobId = message.blobId();
    // The id becomes part of a file name, so one that fails the validity check gives no path.
    if (message.mine() || message.mediaKind() != MediaKind::video || !hasText(blobId)
        || !media_blob_ids::valid(*blobId))
        return std::nullopt;
    return VelkaniStorage::instance().sealedBlobPath(u"media", *blobId + u".enc"_s);
}

void IncomingPosters::adoptWirePoster(const Message& message, const Json* pst)
{
    if (!pst || !pst->is_string() || message.mediaKind() != MediaKind::video || message.viewOnce()
        || !hasText(message.mediaKey()))
        return;
    const std::string& text = pst->get_ref<const std::string&>();
    // Checked before decoding, to bound the work. The largest accepted picture, 24,576 bytes,
    // takes 24,576 / 3 * 4 = 32,768 base64 characters, which fits under the limit of 32,776.
    if (text.size() > size_t(kWireTextMax))
        return;
    const std::optional<QString> home = videoHomePath(message);
    if (!home)
        return;
    const auto decoded
        = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& jpeg = decoded.decoded;
    // `decoded` is false when the text held a character outside base64, because decoding was told
    // to abort there. FF D8 is the marker that opens a JPEG.
    if (!decoded || jpeg.size() < kWireMinBytes || jpeg.size() > kWireMaxBytes || !jpeg.startsWith("\xFF\xD8"))
        return;
    const QString posterPath = VelkaniStorage::posterPathFor(m_hooks.sources.paths().resolve(*home));
    if (QFileInfo::exists(posterPath))
        return;
    auto sealing = sealWirePoster(jpeg, posterPath, *message.mediaKey());
    // Nobody waits for the task; it carries on after this handle goes, and it owns its arguments
    // because they are passed by value.
    Q_UNUSED(sealing);
}

QCoro::Task<> IncomingPosters::sealWirePoster(QByteArray jpeg, QString posterPath, QString key)
{
    const LifeToken::Watch life = m_life.watch();
    try {
        auto sealing = MediaCrypto::sealWithKey(std::move(jpeg), std::move(key));
        const QByteArray sealed = co_await std::move(sealing);
        // Looked at again because another poster may have been written while this one was being
        // sealed; the first one stays.
        if (life.gone() || QFileInfo::exists(posterPath))
            co_return;
        writeFlushed(posterPath, sealed);
        m_hooks.notify();
    } catch (const std::exception&) {
        // A wire poster that cannot be sealed or written is simply not there.
    }
}

// Takes the message by value, so `stored` stays valid across the waits even if the loaded list
// changes.
QCoro::Task<> IncomingPosters::makePoster(Message message)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<QString>& stored = message.mediaPath();
    if (message.mediaKind() != MediaKind::video || message.viewOnce() || !hasText(stored)
        || !hasText(message.mediaKey()))
        co_return;
    const QString path = m_hooks.sources.paths().resolve(*stored);
    // Tested before the plain copy is made, so a video that has its poster costs no decryption.
    if (QFileInfo::exists(VelkaniStorage::posterPathFor(path)))
        co_return;
    auto copying = m_copies.make(message, false);
    const std::optional<QString> copy = co_await std::move(copying);
    if (life.gone())
        co_return;
    if (copy) {
        auto writing = writePosterBytes(*copy, path, *message.mediaKey());
        const std::optional<QByteArray> frame = co_await std::move(writing);
        // Only the notification depends on the state still being there; the clean-up below goes
        // through the storage singleton and runs either way.
        if (!life.gone() && frame)
            m_hooks.notify();
    }
    VelkaniStorage& storage = VelkaniStorage::instance();
    // Also reached when no copy could be made or no frame came, so a failed attempt goes through
    // the same clean-up.
    storage.disposeTmp(copy);
    storage.evict(path);
}

QCoro::Task<std::optional<QByteArray>> IncomingPosters::writePosterBytes(
    QString plainPath, QString sealedPath, QString key)
{
    const LifeToken::Watch life = m_life.watch();
    try {
        // The host's answer may never come: the frame is awaited at most
        // kFrameLimit, and a late one is dropped.
        struct Framing {
            // Shared by this coroutine and the one that takes the frame, so an answer after the
            // time limit still has somewhere valid to land.
            Completion done;
            std::optional<QByteArray> frame;
        };
        const auto framing = std::make_shared<Framing>();
        // Captures nothing and gets its data as parameters: a coroutine keeps its parameters, but
        // captures would die with the temporary lambda at the end of this statement.
        auto taking = [](std::shared_ptr<Framing> into, QCoro::Task<std::optional<QByteArray>> frame) -> QCoro::Task<> {
            into->frame = co_await std::move(frame);
            into->done.finish();
        }(framing, posterFrame(plainPath));
        Q_UNUSED(taking);
        auto waiting = framing->done.wait(kFrameLimit);
        const bool framed = co_await std::move(waiting);
        if (life.gone())
            co_return std::nullopt;
        // Thrown so that a timeout is logged as poster_fail by the handler below, whereas a
        // missing or empty frame returns none without a log line.
        if (!framed)
            throw std::runtime_error("frame timeout");
        if (!framing->frame || framing->frame->isEmpty())
            co_return std::nullopt;
        const QByteArray frame = *framing->frame;
        auto sealing = MediaCrypto::sealWithKey(frame, key);
        const QByteArray sealed = co_await std::move(sealing);
        // Sealing was another wait; if the state went away meanwhile, nothing is written.
        life.check();
        writeFlushed(VelkaniStorage::posterPathFor(sealedPath), sealed);
        logState(u"media"_s, u"poster_ok"_s, Json { { "bytes", frame.size() } });
        co_return frame;
    } catch (const StateGone&) {
        co_return std::nullopt;
    } catch (const std::exception& error) {
        // Logging is skipped once the state is gone; otherwise at most 120 characters of the error
        // text are kept.
        if (!life.gone())
            logState(u"media"_s, u"poster_fail"_s, Json { { "err", QString::fromUtf8(error.what()).left(120) } });
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> IncomingPosters::posterFrame(QString videoPath)
{
    // The last use of a member here. What follows the wait works on locals alone, so no life watch
    // is taken.
    auto asking = m_hooks.seams.videoFrames(std::move(videoPath), kFrameCount);
    const QStringList frames = co_await std::move(asking);
    if (frames.isEmpty())
        co_return std::nullopt;
    std::optional<QByteArray> bytes;
    // With four frames this picks index 1, with a single frame index 0.
    QFile chosen(frames.size() >= 2 ? frames[1] : frames[0]);
    if (chosen.exists() && chosen.size() > 0 && chosen.open(QIODevice::ReadOnly)) {
        const QByteArray read = chosen.readAll();
        if (!read.isEmpty())
            bytes = read;
    }
    chosen.close();
    // Deletes the chosen file as well, which is why its bytes are read and the file is closed
    // first. This also happens for an answer that came too late.
    for (const QString& frame : frames)
        QFile::remove(frame);
    co_return bytes;
}

} // namespace velkani
