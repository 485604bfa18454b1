/*
 * Sends media files from disk through the state's send family and reports what the message store
 * and the loaded conversations hold afterwards. Four of the sends tell their new message by
 * comparing the newest own message before and after; the large send gets its message back
 * directly. Listing, poster and digest requests read the message store and open sealed files with
 * the message's own key. Meanwhile each change of the state adds to a record of download progress,
 * which the listing gives back.
 */
#include "tests/e2e/peer_media_ops.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/app_state.h"
#include "app/state/media_send/media_send_family.h"
#include "tests/e2e/peer_json.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// None means the file could not be opened; an empty file gives an empty array, so the two stay
// apart.
std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Read piece by piece: a large plain file never sits in memory whole.
std::optional<QByteArray> sha256OfFile(const QString& path)
{
    QFile file(path);
    // addData() on a device reads it to its end and returns false if it cannot, so a partly read
    // file gives none and not a wrong digest.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return std::nullopt;
    return hash.result();
}

// The size is that of the opened content, not of the sealed file.
Json digestAnswer(const QByteArray& sha256, qint64 bytes)
{
    return Json { { "sha256", sha256.toHex().toStdString() }, { "bytes", bytes } };
}

} // namespace

// Progress is sampled on each change because a request made after a transfer could see only the
// last value, not the steps to it.
PeerMediaOps::PeerMediaOps(AppState& state) : m_state(&state)
{
    QObject::connect(&state, &AppState::changed, &state, [this] { recordProgress(); });
}

bool PeerMediaOps::handles(const std::string& op)
{
    return op == "sendPhoto" || op == "sendSticker" || op == "sendVoice" || op == "sendVideo" || op == "sendLarge"
        || op == "media" || op == "plainDigest" || op == "poster";
}

// Expects an op that handles() accepts: whatever matches no branch is taken as plainDigest. The
// chat is moved into the one branch that runs, so no code after a branch may use it.
QCoro::Task<Json> PeerMediaOps::answer(Json request, Conversation chat)
{
    const std::string op = request.value("op", "");
    const QString path = qstr(request.value("path", ""));
    const QString contentType = qstr(request.value("contentType", ""));
    const QString name = qstr(request.value("name", ""));
    if (op == "sendPhoto") {
        auto sending = sendPhoto(std::move(chat), path, contentType, name);
        co_return co_await std::move(sending);
    }
    if (op == "sendSticker") {
        auto sending = sendSticker(std::move(chat), path, name);
        co_return co_await std::move(sending);
    }
    if (op == "sendVoice") {
        auto sending = sendVoice(std::move(chat), path);
        co_return co_await std::move(sending);
    }
    if (op == "sendVideo") {
        auto sending = sendVideo(std::move(chat), path, contentType);
        co_return co_await std::move(sending);
    }
    if (op == "sendLarge") {
        auto sending = sendLarge(std::move(chat), path, contentType, name);
        co_return co_await std::move(sending);
    }
    if (op == "media") {
        auto listing = media(std::move(chat));
        co_return co_await std::move(listing);
    }
    if (op == "poster") {
        auto opening = poster(std::move(chat), qstr(request.value("id", "")));
        co_return co_await std::move(opening);
    }
    auto digesting = plainDigest(std::move(chat), qstr(request.value("id", "")));
    co_return co_await std::move(digesting);
}

QCoro::Task<Json> PeerMediaOps::sendPhoto(Conversation chat, QString path, QString contentType, QString name)
{
    const std::optional<QByteArray> bytes = readFile(path);
    if (!bytes)
        co_return failure(u"the photo file cannot be read"_s);
    // Taken now, because chat is moved into the send below.
    const QString contactId = chat.contact().id();
    // Must be read before the send is called: a QCoro task starts running at the call, not at the
    // await, so the new message could already be in the list afterwards.
    const Json before = newestMine(contactId);
    // The state can be destroyed while the send is awaited; the QPointer then turns null, and the
    // check after the await keeps storedAfter() from reading through it.
    const QPointer<AppState> state = m_state;
    auto sending = state->mediaSend().sendImage(std::move(chat), *bytes, contentType, name);
    co_await std::move(sending);
    co_return state ? storedAfter(contactId, before) : failure(u"the state is gone"_s);
}

// Goes the way of sendPhoto(), with the bytes read here so that an unreadable file is reported
// before anything is sent.
QCoro::Task<Json> PeerMediaOps::sendSticker(Conversation chat, QString path, QString name)
{
    const std::optional<QByteArray> bytes = readFile(path);
    if (!bytes)
        co_return failure(u"the sticker file cannot be read"_s);
    const QString contactId = chat.contact().id();
    const Json before = newestMine(contactId);
    const QPointer<AppState> state = m_state;
    auto sending = state->mediaSend().sendSticker(std::move(chat), *bytes, name);
    co_await std::move(sending);
    co_return state ? storedAfter(contactId, before) : failure(u"the state is gone"_s);
}

// Hands over the path and not the bytes, so nothing is read here. A file that cannot be used shows
// up only as no new message in storedAfter(), unless the send itself throws.
QCoro::Task<Json> PeerMediaOps::sendVoice(Conversation chat, QString path)
{
    const QString contactId = chat.contact().id();
    const Json before = newestMine(contactId);
    const QPointer<AppState> state = m_state;
    auto sending = state->mediaSend().sendVoice(std::move(chat), path);
    co_await std::move(sending);
    co_return state ? storedAfter(contactId, before) : failure(u"the state is gone"_s);
}

// Finds its message as sendVoice() does, by the newest own message before and after.
QCoro::Task<Json> PeerMediaOps::sendVideo(Conversation chat, QString path, QString contentType)
{
    const QString contactId = chat.contact().id();
    const Json before = newestMine(contactId);
    const QPointer<AppState> state = m_state;
    auto sending = state->mediaSend().sendVideo(std::move(chat), path, contentType);
    co_await std::move(sending);
    co_return state ? storedAfter(contactId, before) : failure(u"the state is gone"_s);
}

QCoro::Task<Json> PeerMediaOps::sendLarge(Conversation chat, QString path, QString contentType, QString name)
{
    const QPointer<AppState> state = m_state;
    auto sending = state->mediaSend().sendLargeItem(std::move(chat), path, contentType, name, false);
    // The send returns the stored message, so no comparison is needed, and an empty result is the
    // failure itself. The wire id may still be missing and is then null in the answer.
    const std::optional<Message> stored = co_await std::move(sending);
    if (!stored)
        co_return failure(u"the large item was not stored"_s);
    co_return Json { { "id", stored->id().toStdString() }, { "wireId", optionalText(stored->wireId()) } };
}

// Reads the message store, not the loaded conversations, so the rows show what was kept. Only the
// progress comes from memory.
QCoro::Task<Json> PeerMediaOps::media(Conversation chat)
{
    const QPointer<AppState> state = m_state;
    auto loading = state->messageStore().loadAllMessages(chat.contact().id());
    const QList<Message> stored = co_await std::move(loading);
    // Checked before the loop, which calls the state again to resolve paths.
    if (!state)
        co_return failure(u"the state is gone"_s);
    Json rows = Json::array();
    for (const Message& m : stored) {
        // Any one of the three makes a row, so an item with a blob id but no local file yet is
        // listed too, with a null path.
        if (!m.blobId() && !m.mediaKey() && !m.mediaPath())
            continue;
        const auto progress = m_progress.find(m.id());
        // section() from field 1 drops what stands before the first dot, as statusName() does: a
        // text like x.image gives image. An unknown size is null, not 0, and a message never
        // sampled has an empty progress list.
        rows.push_back(Json { { "id", m.id().toStdString() }, { "mine", m.mine() },
            { "kind", toString(m.mediaKind()).section(u'.', 1).toStdString() },
            { "path",
                optionalText(m.mediaPath() ? std::optional(state->_resolveMedia(*m.mediaPath())) : std::nullopt) },
            { "blobId", optionalText(m.blobId()) }, { "v2", MediaV2Key::isV2(m.mediaKey()) },
            { "size", m.mediaSize() ? Json(*m.mediaSize()) : Json() }, { "status", statusName(m.status()) },
            { "gone", m.mediaGone() },
            { "progress", progress == m_progress.end() ? Json::array() : Json(progress->second) } });
    }
    co_return Json { { "media", std::move(rows) } };
}

// Gives a message only if it has both a local path and a key, so poster() and plainDigest() may
// dereference the two without asking again.
QCoro::Task<std::optional<Message>> PeerMediaOps::storedMessage(Conversation chat, QString messageId)
{
    const QPointer<AppState> state = m_state;
    auto loading = state->messageStore().loadAllMessages(chat.contact().id());
    const QList<Message> stored = co_await std::move(loading);
    const auto found
        = std::find_if(stored.begin(), stored.end(), [&](const Message& m) { return m.id() == messageId; });
    if (!state || found == stored.end() || !found->mediaPath() || !found->mediaKey())
        co_return std::nullopt;
    // A copy, since the list it was found in ends with this coroutine.
    const Message message = *found;
    co_return message;
}

QCoro::Task<Json> PeerMediaOps::poster(Conversation chat, QString messageId)
{
    const QPointer<AppState> state = m_state;
    auto finding = storedMessage(std::move(chat), messageId);
    const std::optional<Message> found = co_await std::move(finding);
    if (!state || !found)
        co_return failure(u"no stored sealed file"_s);
    const QString posterPath = VelkaniStorage::posterPathFor(state->_resolveMedia(*found->mediaPath()));
    // Has its own answer, so a test can tell a poster still to come from one that does not open.
    if (!QFileInfo::exists(posterPath))
        co_return failure(u"no poster yet"_s);
    // The poster is opened with the key of its message; it has none of its own here.
    auto reading = VelkaniStorage::instance().readSealed(posterPath, found->mediaKey());
    const std::optional<QByteArray> plain = co_await std::move(reading);
    // Failing to unseal and failing to decode both end as a null image, and so in the same error.
    const QImage picture = plain ? QImage::fromData(*plain) : QImage();
    if (picture.isNull())
        co_return failure(u"the poster does not open to a picture"_s);
    co_return Json { { "width", picture.width() }, { "height", picture.height() } };
}

QCoro::Task<Json> PeerMediaOps::plainDigest(Conversation chat, QString messageId)
{
    const QPointer<AppState> state = m_state;
    auto finding = storedMessage(std::move(chat), messageId);
    const std::optional<Message> found = co_await std::move(finding);
    if (!state || !found)
        co_return failure(u"no stored sealed file"_s);
    const QString sealedPath = state->_resolveMedia(*found->mediaPath());
    // The key itself tells the format. One that does not decode as v2 belongs to a file opened
    // whole in memory; a v2 file is opened to disk and hashed piece by piece.
    const std::optional<MediaV2Key> v2 = MediaV2Key::decode(*found->mediaKey());
    if (!v2) {
        auto reading = VelkaniStorage::instance().readSealed(sealedPath, found->mediaKey());
        const std::optional<QByteArray> plain = co_await std::move(reading);
        if (!plain)
            co_return failure(u"the sealed file does not open"_s);
        co_return digestAnswer(QCryptographicHash::hash(*plain, QCryptographicHash::Sha256), plain->size());
    }
    // Computed over the sealed file with the size and n from the key, then compared with the root
    // in the key. A mismatch does not stop the digest: it is reported as rootOk false, a field the
    // older branch above leaves out.
    auto rooting = MediaCryptoV2::rootOfFile(sealedPath, v2->size(), v2->n());
    const QByteArray root = co_await std::move(rooting);
    // Removes the opened plain file when the coroutine ends, so the hash and the size must both be
    // taken before then.
    const QTemporaryDir folder;
    const QString plainPath = folder.filePath(u"plain"_s);
    auto opening = MediaCryptoV2::openFile(sealedPath, plainPath, *v2);
    co_await std::move(opening);
    const std::optional<QByteArray> sha256 = sha256OfFile(plainPath);
    if (!sha256)
        co_return failure(u"the opened file cannot be read"_s);
    Json answer = digestAnswer(*sha256, QFileInfo(plainPath).size());
    answer["rootOk"] = root == v2->root();
    co_return answer;
}

// The failure values double as the mark for nothing found: storedAfter() compares them like any
// other answer, so a first message differs from the failure noted before it.
Json PeerMediaOps::newestMine(const QString& contactId) const
{
    QList<Conversation>* conversations = m_state->loadedConversations();
    if (!conversations)
        return failure(u"not onboarded"_s);
    for (const Conversation& c : *conversations) {
        if (c.contact().id() != contactId)
            continue;
        // Walks from the end of the list, so the first own message met is the one placed last.
        for (auto m = c.messages().crbegin(); m != c.messages().crend(); ++m) {
            if (m->mine())
                return Json { { "id", m->id().toStdString() }, { "wireId", optionalText(m->wireId()) } };
        }
    }
    return failure(u"the send road placed nothing"_s);
}

Json PeerMediaOps::storedAfter(const QString& contactId, const Json& before) const
{
    Json after = newestMine(contactId);
    // If the newest was a before and is b now, b is the answer. If it is a both times, or the same
    // failure, the send added nothing.
    return after == before ? failure(u"the send road stored nothing"_s) : after;
}

void PeerMediaOps::recordProgress()
{
    // The state's pointer can be null by now, and there are no conversations until they are
    // loaded; both cases record nothing.
    QList<Conversation>* conversations = m_state ? m_state->loadedConversations() : nullptr;
    if (!conversations)
        return;
    for (const Conversation& c : *conversations) {
        for (const Message& m : c.messages()) {
            // Only received items with a blob id are followed, so own messages have an empty
            // progress list in media().
            if (m.mine() || !m.blobId())
                continue;
            const std::optional<double> fraction = m_state->transferProgress(m.id());
            std::vector<double>& seen = m_progress[m.id()];
            // Only a value equal to the last one is dropped: samples 0.2, 0.2, 0.5 are kept as
            // 0.2, 0.5, while a fall from 0.5 to 0.2 is kept and can be seen by the test.
            if (fraction && (seen.empty() || seen.back() != *fraction))
                seen.push_back(*fraction);
        }
    }
}

} // namespace velkani::test
