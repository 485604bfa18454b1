#pragma once

// A peer's face card and profile picture as they arrive: downloaded from the
// relay (never more than kMaxPictureBytes, the image's size read from its
// header before anything is decoded), kept sealed in the profile folder and
// remembered per peer; a removal forgets and deletes them. A failed download
// asks the peer once per run for a fresh copy, never a blocked one.

#include "app/expressive/face_set.h"
#include "app/models/conversation.h"
#include "app/state/common/life_token.h"
#include "app/util/json.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;
class SendFamily;

// What a peer's pictures read and keep of the state.
struct PeerPictureSources {
    // The relay's account token (none signed out) and base URL.
    std::function<std::optional<QString>()> relayToken;
    std::function<QString()> relayUrl;
    // Where the sealed pictures' keys and the peers' maps are saved.
    std::shared_ptr<SecureStore> store;
    // Peer account id -> sealed path of its face card, of its picture.
    std::function<std::map<QString, QString>&()> faceCards;
    std::function<std::map<QString, QString>&()> avatars;
    std::function<bool(const QString& peer)> blocked;
    // The loaded conversations; null before they are loaded.
    std::function<QList<Conversation>*()> conversations;
    std::function<void()> notify;
};

class PeerPicturesIn {
public:
    static constexpr qint64 kMaxPictureBytes = FaceSet::kMaxBytes;
    // What sealing adds to the opened bytes on the relay (nonce and tag, with room).
    static constexpr qint64 kSealOverhead = 64;
    // The largest side of a peer's picture.
    static constexpr int kMaxSide = 4096;

    PeerPicturesIn(PeerPictureSources sources, SendFamily& send);

    QCoro::Task<> handleFaceCard(QString from, Json face);
    QCoro::Task<> handleProfile(QString from, Json profile);
    // Asks the peer once per run for its face card ({"op": "face_req"}).
    void askFaceCardOnce(const QString& peer);

    // Restored at start with the other peer maps (stored_collections.h).
    const std::map<QString, QString>& faceCards() const;
    bool hasFaceCard(const QString& peer) const { return faceCards().contains(peer); }

private:
    enum class Picture { face, avatar };

    // The opened bytes of the blob the object names; none when there is no
    // relay token or the blob is over the cap. Throws on a failed download.
    QCoro::Task<std::optional<QByteArray>> download(QString blobId, QString key);
    QCoro::Task<std::optional<QString>> seal(QString prefix, QString from, QByteArray bytes);
    // Puts `path` (or nothing) for the peer, deleting a different earlier file.
    void replace(Picture which, const QString& from, std::optional<QString> path);
    void save(Picture which);
    void askOnce(QSet<QString>& asked, const QString& peer, const char* op);

    const PeerPictureSources m_sources;
    SendFamily& m_send;
    QSet<QString> m_askedFace;
    QSet<QString> m_askedAvatar;
    LifeToken m_life;
};

} // namespace velkani
