/*
 * Takes in a peer's notice of a new or removed face card or profile picture. A removal clears the
 * peer's map entry at once; a new picture goes through download, a check of its bytes, seal and
 * replace, in that order, so the earlier picture stays until the new one is sealed. Both kinds
 * share these helpers and differ in the map they write, the check on the bytes and the set that
 * limits requests for a fresh copy. The handlers look at the life token after each wait, before
 * they touch members again, because the object may have ended meanwhile.
 */
#include "app/state/inbound/peer_pictures_in.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/expressive/image_bounds.h"
#include "app/models/json_read.h"
#include "app/net/relay/relay_api.h"
#include "app/state/account/own_devices.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/media/profile_pictures.h"
#include "app/state/send/send_family.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Bytes from a peer that read as no face set: logged, never kept.
class NotAFaceSet : public std::runtime_error {
public:
    NotAFaceSet() : std::runtime_error("not a face set") { }
};

} // namespace

// The SendFamily is held by reference and must outlive this object.
PeerPicturesIn::PeerPicturesIn(PeerPictureSources sources, SendFamily& send)
    : m_sources(std::move(sources)), m_send(send)
{
}

QCoro::Task<std::optional<QByteArray>> PeerPicturesIn::download(QString blobId, QString key)
{
    // Watched before the first wait, while m_life surely exists; the watch is a local of the
    // coroutine, so it can be asked later without reaching through this object.
    const LifeToken::Watch life = m_life.watch();
    const std::optional<QString> token = m_sources.relayToken();
    if (!token)
        co_return std::nullopt;
    const RelayApi api(m_sources.relayUrl());
    auto downloading = api.downloadBlob(*token, blobId);
    const BlobDownload blob = co_await std::move(downloading);
    life.check();
    // Tested before opening, so an oversized blob is never decrypted. The extra room lets a
    // picture of exactly kMaxPictureBytes pass in its sealed form.
    if (blob.ciphertext.size() > kMaxPictureBytes + kSealOverhead)
        co_return std::nullopt;
    auto opening = MediaCrypto::open(blob.ciphertext, key);
    QByteArray opened = co_await std::move(opening);
    life.check();
    // The room above is wider than sealing may need: if it added 28 bytes, a blob at the limit
    // would open to 36 bytes over the cap, so the opened size is tested as well.
    if (opened.size() > kMaxPictureBytes)
        co_return std::nullopt;
    co_return opened;
}

QCoro::Task<std::optional<QString>> PeerPicturesIn::seal(QString prefix, QString from, QByteArray bytes)
{
    // For prefix "face_", sender "abc" and time 1700000000000 the name is
    // "face_abc_1700000000000.jpg". The time gives a later picture a name of its own, so the
    // earlier file can be deleted without hitting the new one. The whole name, sender included,
    // goes through _safeName before use.
    const QString name = prefix + from + u"_"_s + QString::number(Clock::instance().nowMs()) + u".jpg"_s;
    auto sealing = ProfilePictures(m_sources.store).seal(VelkaniStorage::_safeName(name), std::move(bytes));
    std::optional<QString> path = co_await std::move(sealing);
    co_return path;
}

const std::map<QString, QString>& PeerPicturesIn::faceCards() const
{
    return m_sources.faceCards();
}

void PeerPicturesIn::replace(Picture which, const QString& from, std::optional<QString> path)
{
    // A reference to the map the state itself holds, so the changes below are seen by its other
    // readers at once.
    std::map<QString, QString>& map = which == Picture::face ? m_sources.faceCards() : m_sources.avatars();
    std::optional<QString> previous;
    if (const auto it = map.find(from); it != map.end()) {
        // Copied out before the erase, which ends the value the iterator points to.
        previous = it->second;
        map.erase(it);
    }
    if (path)
        map[from] = *path;
    // Deleted only after the map has let go of it. An equal path means the file is still in use
    // and stays; with no new path the two differ, so a removal deletes the file.
    if (previous && previous != path)
        VelkaniStorage::instance().deleteSealed(previous);
    save(which);
}

void PeerPicturesIn::save(Picture which)
{
    // The store is used without a null test, so the sources must come with one.
    SecureStore& store = *m_sources.store;
    // Writes the whole map as text rather than the changed entry. The caller does not wait for the
    // write.
    if (which == Picture::face)
        saveDetached(store.savePeerFaceCards(textMapText(m_sources.faceCards())));
    else
        saveDetached(store.savePeerAvatars(textMapText(m_sources.avatars())));
}

void PeerPicturesIn::askOnce(QSet<QString>& asked, const QString& peer, const char* op)
{
    const QList<Conversation>* conversations = m_sources.conversations();
    if (asked.contains(peer) || m_sources.blocked(peer) || !conversations)
        return;
    const std::optional<Conversation> chat = OwnDevices::findConnected(*conversations, peer);
    if (!chat)
        return;
    // Marked only once the request is really going out: a peer asked for before the conversations
    // are loaded, or while not connected, can still be asked later. A failed send does not clear
    // the mark.
    asked.insert(peer);
    logState(u"msg", u"picture_req", Json { { "op", op } });
    auto sending = m_send._sendControl(*chat, Json { { "op", op } }, ControlSendOptions { .wake = u"none"_s });
    // Not awaited: a QCoro task starts when it is called, and nothing here depends on its result.
    Q_UNUSED(sending);
}

void PeerPicturesIn::askFaceCardOnce(const QString& peer)
{
    askOnce(m_askedFace, peer, "face_req");
}

QCoro::Task<> PeerPicturesIn::handleFaceCard(QString from, Json face)
{
    const LifeToken::Watch life = m_life.watch();
    // A removal wins over whatever else the object carries and needs no download.
    if (jsonread::isTrue(jsonread::member(face, "remove"))) {
        replace(Picture::face, from, std::nullopt);
        logState(u"mm", u"peer_face_removed", Json { { "from", from } });
        m_sources.notify();
        co_return;
    }
    const std::optional<QString> blobId = jsonread::textAt(face, "blobId");
    const std::optional<QString> key = jsonread::textAt(face, "key");
    const std::optional<qint64> size = jsonread::number(jsonread::member(face, "size"));
    // The announced size refuses a bad card before any download: 1 to kMaxPictureBytes pass, both
    // ends included. It is only the sender's word, so download measures the real bytes again.
    if (!blobId || !key || !size || *size < 1 || *size > kMaxPictureBytes)
        co_return;
    try {
        auto downloading = download(*blobId, *key);
        const std::optional<QByteArray> bytes = co_await std::move(downloading);
        life.check();
        if (!bytes)
            co_return;
        // Decoding serves only as a test; the bytes are sealed as they came. Throwing instead of
        // returning leads to the catch below, so a broken card is logged and asked for again,
        // while one over the cap is dropped without a request.
        if (!FaceSet::decode(*bytes))
            throw NotAFaceSet();
        auto sealing = seal(u"face_"_s, from, *bytes);
        const std::optional<QString> path = co_await std::move(sealing);
        life.check();
        if (!path)
            co_return;
        replace(Picture::face, from, path);
        // A card that arrived frees the peer's one request, so a later failure may ask again.
        m_askedFace.remove(from);
        logState(u"mm", u"peer_face_set", Json { { "from", from } });
        m_sources.notify();
    } catch (const std::exception& error) {
        // Comes first because logging and asking again would use members of an object that may be
        // gone.
        if (life.gone())
            co_return;
        logState(u"error", u"mm_face_download_fail", Json { { "err", EventLog::ownErrText(error) } });
        askFaceCardOnce(from);
    }
}

QCoro::Task<> PeerPicturesIn::handleProfile(QString from, Json profile)
{
    const LifeToken::Watch life = m_life.watch();
    if (jsonread::isTrue(jsonread::member(profile, "remove"))) {
        replace(Picture::avatar, from, std::nullopt);
        logState(u"profile", u"peer_avatar_removed", Json { { "from", from } });
        m_sources.notify();
        co_return;
    }
    const std::optional<QString> blobId = jsonread::textAt(profile, "blobId");
    const std::optional<QString> key = jsonread::textAt(profile, "key");
    // No size is announced for a profile picture, so the cap inside download is the first limit it
    // meets.
    if (!blobId || !key)
        co_return;
    try {
        auto downloading = download(*blobId, *key);
        const std::optional<QByteArray> bytes = co_await std::move(downloading);
        life.check();
        // Over the cap or too large to decode: refused as it came.
        if (!bytes || !imageWithin(*bytes, kMaxSide))
            co_return;
        auto sealing = seal(u"avatar_"_s, from, *bytes);
        const std::optional<QString> path = co_await std::move(sealing);
        life.check();
        if (!path)
            co_return;
        replace(Picture::avatar, from, path);
        logState(u"profile", u"peer_avatar_set", Json { { "from", from } });
        m_sources.notify();
    } catch (const std::exception& error) {
        if (life.gone())
            co_return;
        logState(u"error", u"avatar_download_fail", Json { { "err", EventLog::errorType(error) } });
        // Nothing in this class takes a peer out of m_askedAvatar, so a peer gets at most one such
        // request in the object's life.
        askOnce(m_askedAvatar, from, "profile_req");
    }
}

} // namespace velkani
