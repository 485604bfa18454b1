#include "app/state/inbound/peer_pictures_in.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/expressive/image_bounds.h"
#include "app/models/json_read.h"
#include "app/net/relay/relay_api.h"
#include "app/state/account/own_devices.h"
#include "app/state/app_state.h"
#include "app/state/common/state_saves.h"
#include "app/state/media/profile_pictures.h"
#include "app/state/send/family/send_family.h"
#include "app/state/weak_state.h"
#include "app/util/clock.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {
QCoro::Task<std::optional<QByteArray>> PeerPicturesIn::download(QString blobId, QString key)
{
    const QPointer<AppState> state(&m_state);
    const std::optional<QString> token = m_state.m_settings.account.token;
    if (!token)
        co_return std::nullopt;
    const RelayApi api(m_state.relayBaseUrl());
    auto downloading = api.downloadBlob(*token, blobId);
    const BlobDownload blob = co_await std::move(downloading);
    alive(state);
    if (blob.ciphertext.size() > kMaxPictureBytes + kSealOverhead)
        co_return std::nullopt;
    auto opening = MediaCrypto::open(blob.ciphertext, key);
    QByteArray opened = co_await std::move(opening);
    alive(state);
    if (opened.size() > kMaxPictureBytes)
        co_return std::nullopt;
    co_return opened;
}

QCoro::Task<std::optional<QString>> PeerPicturesIn::seal(QString prefix, QString from, QByteArray bytes)
{
    const QString name = prefix + from + u"_"_s + QString::number(Clock::instance().nowMs()) + u".jpg"_s;
    auto sealing = ProfilePictures(m_state.m_store).seal(VelkaniStorage::_safeName(name), std::move(bytes));
    std::optional<QString> path = co_await std::move(sealing);
    co_return path;
}

const std::map<QString, QString>& PeerPicturesIn::faceCards() const
{
    return m_state.collections().peerFaceCards;
}

void PeerPicturesIn::replace(Picture which, const QString& from, std::optional<QString> path)
{
    std::map<QString, QString>& map
        = which == Picture::face ? m_state.m_collections.peerFaceCards : m_state.m_collections.peerAvatars;
    std::optional<QString> previous;
    if (const auto it = map.find(from); it != map.end()) {
        previous = it->second;
        map.erase(it);
    }
    if (path)
        map[from] = *path;
    if (previous && previous != path)
        VelkaniStorage::instance().deleteSealed(previous);
    save(which);
}

void PeerPicturesIn::save(Picture which)
{
    SecureStore& store = *m_state.m_store;
    if (which == Picture::face)
        saveDetached(store.savePeerFaceCards(textMapText(m_state.m_collections.peerFaceCards)));
    else
        saveDetached(store.savePeerAvatars(textMapText(m_state.m_collections.peerAvatars)));
}

void PeerPicturesIn::askOnce(QSet<QString>& asked, const QString& peer, const char* op)
{
    if (asked.contains(peer) || m_state.isBlocked(peer) || !m_state.loadedConversations())
        return;
    const std::optional<Conversation> chat = OwnDevices::findConnected(*m_state.loadedConversations(), peer);
    if (!chat)
        return;
    asked.insert(peer);
    m_state._log(u"msg"_s, u"picture_req"_s, Json { { "op", op } });
    auto sending = m_state.send()._sendControl(*chat, Json { { "op", op } }, ControlSendOptions { .wake = u"none"_s });
    Q_UNUSED(sending);
}

void PeerPicturesIn::askFaceCardOnce(const QString& peer)
{
    askOnce(m_askedFace, peer, "face_req");
}

QCoro::Task<> PeerPicturesIn::handleFaceCard(QString from, Json face)
{
    const QPointer<AppState> state(&m_state);
    if (jsonread::isTrue(jsonread::member(face, "remove"))) {
        replace(Picture::face, from, std::nullopt);
        m_state._log(u"mm"_s, u"peer_face_removed"_s, Json { { "from", from } });
        m_state.notifyListeners();
        co_return;
    }
    const std::optional<QString> blobId = jsonread::textAt(face, "blobId");
    const std::optional<QString> key = jsonread::textAt(face, "key");
    const std::optional<qint64> size = jsonread::number(jsonread::member(face, "size"));
    if (!blobId || !key || !size || *size < 1 || *size > kMaxPictureBytes)
        co_return;
    try {
        auto downloading = download(*blobId, *key);
        const std::optional<QByteArray> bytes = co_await std::move(downloading);
        alive(state);
        if (!bytes)
            co_return;
        if (!FaceSet::decode(*bytes))
            throw std::runtime_error("not a face set");
        auto sealing = seal(u"face_"_s, from, *bytes);
        const std::optional<QString> path = co_await std::move(sealing);
        alive(state);
        if (!path)
            co_return;
        replace(Picture::face, from, path);
        m_askedFace.remove(from);
        m_state._log(u"mm"_s, u"peer_face_set"_s, Json { { "from", from } });
        m_state.notifyListeners();
    } catch (const std::exception& error) {
        if (!state)
            co_return;
        m_state._log(u"error"_s, u"mm_face_download_fail"_s, Json { { "err", EventLog::errorType(error) } });
        askFaceCardOnce(from);
    }
}

QCoro::Task<> PeerPicturesIn::handleProfile(QString from, Json profile)
{
    const QPointer<AppState> state(&m_state);
    if (jsonread::isTrue(jsonread::member(profile, "remove"))) {
        replace(Picture::avatar, from, std::nullopt);
        m_state._log(u"profile"_s, u"peer_avatar_removed"_s, Json { { "from", from } });
        m_state.notifyListeners();
        co_return;
    }
    const std::optional<QString> blobId = jsonread::textAt(profile, "blobId");
    const std::optional<QString> key = jsonread::textAt(profile, "key");
    if (!blobId || !key)
        co_return;
    try {
        auto downloading = download(*blobId, *key);
        const std::optional<QByteArray> bytes = co_await std::move(downloading);
        alive(state);
        // Over the cap or too large to decode: refused as it came.
        if (!bytes || !imageWithin(*bytes, kMaxSide))
            co_return;
        auto sealing = seal(u"avatar_"_s, from, *bytes);
        const std::optional<QString> path = co_await std::move(sealing);
        alive(state);
        if (!path)
            co_return;
        replace(Picture::avatar, from, path);
        m_state._log(u"profile"_s, u"peer_avatar_set"_s, Json { { "from", from } });
        m_state.notifyListeners();
    } catch (const std::exception& error) {
        if (!state)
            co_return;
        m_state._log(u"error"_s, u"avatar_download_fail"_s, Json { { "err", EventLog::errorType(error) } });
        askOnce(m_askedAvatar, from, "profile_req");
    }
}

} // namespace velkani
