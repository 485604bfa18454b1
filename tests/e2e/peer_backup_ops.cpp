/*
 * Answers backup requests with JSON: the op picks the work to do on the app state, and the answer
 * is its result or a failure object. Seeding builds the whole history in memory, seals each media
 * file from a plain temporary, and hands the history to the message store in one call at the end.
 * A failure before that call may leave sealed files in the media folder but stores no messages.
 * Both hash lists follow the order in which the files were made, so entries at one index belong to
 * the same file.
 */
#include "tests/e2e/peer_backup_ops.h"

#include "app/crypto/media/media_seal.h"
#include "app/crypto/primitives/random.h"
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "app/state/backup/chain_state_files.h"
#include "tests/e2e/peer_json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// Writes `bytes` random bytes to `path`; the SHA-256 of what was written
// in hex, or nothing when the file could not be written.
std::optional<std::string> writeRandomFile(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // One random chunk is drawn and written repeatedly, cut short at the end: 2,500,000 bytes are
    // two whole chunks of 1,048,576 and a piece of 402,848. A count of zero leaves an empty file,
    // which still has a digest.
    const QByteArray chunk = randomBytes(1048576);
    for (qint64 left = bytes; left > 0; left -= chunk.size()) {
        const QByteArray piece = chunk.left(std::min<qint64>(left, chunk.size()));
        // A short write counts as a failure, since the digest must match the file.
        if (file.write(piece) != piece.size())
            return std::nullopt;
        hash.addData(piece);
    }
    return hash.result().toHex().toStdString();
}

std::optional<std::string> digestOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex().toStdString();
}

// The first file is the video; after it the kinds rotate, with voice for 1, file for 2, image for
// 3 and voice again for 4.
MediaKind seededKind(int index)
{
    static constexpr MediaKind kinds[] = { MediaKind::image, MediaKind::voice, MediaKind::file };
    return index == 0 ? MediaKind::video : kinds[index % 3];
}

} // namespace

QCoro::Task<std::optional<SeededMedia>> PeerBackupOps::sealedRandomFile(QString sealedPath, qint64 bytes)
{
    const QString plainPath = sealedPath + u".plain"_s;
    const std::optional<std::string> plain = writeRandomFile(plainPath, bytes);
    std::optional<SeededMedia> seeded;
    if (plain) {
        // A throw while sealing leaves `seeded` empty, so the caller gets nothing and the plain
        // file is still removed below.
        try {
            auto sealing = MediaCryptoV2::sealFile(plainPath, sealedPath);
            const MediaV2Key key = co_await std::move(sealing);
            if (const std::optional<std::string> sealed = digestOfFile(sealedPath))
                seeded = SeededMedia { key.encode(), *sealed, *plain };
        } catch (const std::exception&) {
        }
    }
    QFile::remove(plainPath);
    co_return seeded;
}

bool PeerBackupOps::handles(const std::string& op)
{
    // Keep in step with answer(), which treats an op it does not test for as chainStatePath.
    return op == "seedHistory" || op == "backupPlace" || op == "backupStart" || op == "backupNow"
        || op == "chainStatePath";
}

QCoro::Task<Json> PeerBackupOps::answer(Json request)
{
    const std::string op = request.value("op", "");
    if (op == "seedHistory") {
        auto seeding = seedHistory(std::move(request));
        co_return co_await std::move(seeding);
    }
    if (op == "backupPlace") {
        auto adding = addFolderPlace(qstr(request.value("path", "")));
        co_return co_await std::move(adding);
    }
    if (op == "backupStart") {
        // QCoro keeps a started coroutine alive when its handle is dropped.
        auto running = m_state->backup().backupNow();
        Q_UNUSED(running);
        co_return Json { { "ok", true } };
    }
    if (op == "backupNow") {
        auto running = runNow();
        co_return co_await std::move(running);
    }
    const std::optional<QString> path = ChainStateFiles::_pathOf(qstr(request.value("place", "")));
    co_return path ? Json { { "path", path->toStdString() } } : failure(u"no chain state folder"_s);
}

QCoro::Task<Json> PeerBackupOps::seedHistory(Json request)
{
    // Chats are numbered from "from", so two installations can hold seeded chats apart.
    const int from = request.value("from", 0);
    const int chats = request.value("chats", 1);
    const int perChat = request.value("perChat", 1);
    const int media = request.value("media", 0);
    const qint64 mediaBytes = request.value("mediaBytes", qint64(65536));
    const qint64 videoBytes = request.value("videoBytes", mediaBytes);
    const std::optional<QString> mediaDir = VelkaniStorage::instance().dirFor(u"media");
    if (!mediaDir || !QDir().mkpath(*mediaDir))
        co_return failure(u"no media folder"_s);
    // Distance between two messages with media. 4 chats of 10 with 3 media give 40 / 3 = 13, so
    // messages 0, 13 and 26 carry one; 39 would match too, but the count is full by then. The
    // inner max avoids dividing by zero, the outer a remainder by zero when media outnumber
    // messages.
    const int spacing = std::max(1, chats * perChat / std::max(1, media));
    QList<Conversation> history;
    Json hashes = Json::array();
    Json plainHashes = Json::array();
    int carrying = 0;
    for (int c = from; c < from + chats; ++c) {
        // Goes by the chat's own number, not its place in the run: with "from" 3 and two chats, 3
        // is a plain chat and 4 a group.
        const QString id = c % 5 == 4 ? u"g:seeded%1"_s.arg(c) : u"seeded%1"_s.arg(c);
        QList<Message> messages;
        for (int i = 0; i < perChat; ++i) {
            // Times step by 60000 per message plus the chat number: message 2 of chat 3 lies
            // 120003 past the base, so messages at the same place in different chats differ.
            Message m(u"s%1-%2"_s.arg(c).arg(i), i % 2 == 0, u"seeded text %1 of chat %2"_s.arg(i).arg(c),
                1767225600000 + qint64(i) * 60000 + c);
            m.setWireId(u"sw%1-%2"_s.arg(c).arg(i));
            // Media spread evenly over the whole history.
            if (carrying < media && ((c - from) * perChat + i) % spacing == 0) {
                const QString path = *mediaDir + u"/seeded%1.enc"_s.arg(carrying);
                auto sealing = sealedRandomFile(path, carrying == 0 ? videoBytes : mediaBytes);
                const std::optional<SeededMedia> file = co_await std::move(sealing);
                if (!file)
                    co_return failure(u"a media file could not be written"_s);
                m.setMediaKind(seededKind(carrying));
                m.setMediaPath(path);
                m.setMediaKey(file->key);
                hashes.push_back(file->sealed);
                plainHashes.push_back(file->plain);
                ++carrying;
            }
            messages.append(std::move(m));
        }
        history.append(
            Conversation(Contact(id, u"Seeded %1"_s.arg(c), id, false, u"acct-seeded-%1"_s.arg(c)), messages));
    }
    // Reached only with fewer messages than media: 2 messages for 3 media give a spacing of 1 and
    // two files. Checked before anything is stored.
    if (carrying < media)
        co_return failure(u"too few messages for the media asked"_s);
    auto seeding = m_state->messageStore().seedAll(std::move(history));
    co_await std::move(seeding);
    co_return Json { { "messages", chats * perChat }, { "media", std::move(hashes) },
        { "plain", std::move(plainHashes) } };
}

QCoro::Task<Json> PeerBackupOps::addFolderPlace(QString path)
{
    auto adding = m_state->backup().addBackupPlace(u"folder"_s, { { u"path"_s, path } }, std::nullopt);
    const BackupPlace place = co_await std::move(adding);
    co_return Json { { "place", place.id.toStdString() } };
}

QCoro::Task<Json> PeerBackupOps::runNow()
{
    auto running = m_state->backup().backupNow();
    const bool served = co_await std::move(running);
    co_return Json { { "ok", served } };
}

} // namespace velkani::test
