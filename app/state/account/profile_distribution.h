#pragma once

// The user's profile (picture, status line, caller tune, handle) and face
// card reach each contact end-to-end encrypted, as a message through the
// pairwise session, on the first traffic with that contact after the profile
// changed; a picture goes as a sealed blob upload plus its reference and key.
// Who has the current profile is remembered across runs under the profile
// stamp; who has the face card and the pairwise notification-preview key,
// for one run. Nothing goes to a pending request or a blocked account, and
// no preview key to the official account. All sending is best effort: a
// failure is logged and leaves the peer unmarked for the next traffic. Main
// thread only.

#include "app/models/conversation.h"
#include "app/state/prefs/settings_values.h"
#include "app/util/clock.h"
#include "app/util/json.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class RelayChannel;
class SecureStore;

// What the distribution reads and asks of the state it belongs to.
struct ProfileHooks {
    std::function<QString()> relayUrl;
    // My picture path, status and the set of peers that have them.
    std::function<ProfileSettings&()> profile;
    std::function<std::optional<QString>()> callerTune;
    std::function<std::optional<QString>()> handle;
    // This account's notification-preview key (base64), or none.
    std::function<std::optional<QString>()> previewKey;
    // Peers with whom face reactions were exchanged.
    std::function<QSet<QString>&()> faceAudience;
    std::function<bool(const QString& accountId)> isRequest;
    std::function<bool(const QString& accountId)> isBlocked;
    // The live channel of the current connection; null while there is none.
    std::function<RelayChannel*()> channel;
    // The envelope for the peer's account session, or none.
    std::function<QCoro::Task<std::optional<QString>>(QString peer, QByteArray plain)> ratchetEncrypt;
    // The conversations in list order; empty while they are not loaded.
    std::function<QList<Conversation>()> conversations;
    std::function<QCoro::Task<>(Conversation, Json)> sendControl;
};

class ProfileDistribution {
public:
    static constexpr std::chrono::seconds kSentSaveDelay { 2 };
    static inline const QString kContentType = QStringLiteral("image/jpeg");
    static inline const QString kWake = QStringLiteral("none");

    ProfileDistribution(std::shared_ptr<SecureStore> store, ProfileHooks hooks);
    ~ProfileDistribution();

    // The first-traffic hook: the profile where the peer lacks it, and this
    // run's pairwise preview key; neither awaited.
    void maybeSendAvatar(const QString& peer);
    // Sends the profile message to `peer` while a channel exists.
    QCoro::Task<> sendAvatarTo(QString peer);
    // Saves who has the profile kSentSaveDelay from the last call.
    void saveAvatarSentSoon();
    bool avatarSentSavePending() const { return m_sentSave != nullptr; }
    // For the state's shutdown: a pending save is written now, nothing new
    // is sent, and sends in flight end at their next step.
    void stop();
    // For the identity's deletion: who got the picture, the face card and
    // the preview key is forgotten, a pending save is dropped unwritten and
    // sends in flight end at their next step; a new account sends afresh.
    void forgetForWipe();
    QString profileStamp() const;
    // Adds the peer to the face audience and sends the face card it lacks.
    void maybeSendFaceCard(const QString& peer);
    QCoro::Task<> sendFaceCardTo(QString peer);
    // After a join: the first-traffic hook for every unblocked contact.
    void resyncProfileOnConnect();
    // Deletes a replaced picture or face-card file and forgets its key.
    QCoro::Task<> deleteAvatarFile(std::optional<QString> path);

    const QSet<QString>& faceSentTo() const { return m_faceSentTo; }
    // The peer asked for the face card again: it counts as not having it.
    void forgetFaceSent(const QString& peer) { m_faceSentTo.remove(peer); }
    const QSet<QString>& npkSentTo() const { return m_npkSentTo; }

    // The profile message in its wire key order.
    static Json profileMessage(const std::optional<QString>& handle, const std::optional<QString>& status,
        const std::optional<QString>& callerTune, Json picture);

private:
    bool mayReceive(const QString& peer) const;
    void sendPreviewKey(const QString& peer);
    // {"blobId", "key", "contentType", "size"} of an uploaded copy of the
    // sealed file at `path`; none when there is nothing to send.
    QCoro::Task<std::optional<Json>> uploadPicture(QString path);
    // Encrypts `message` for the peer and posts it; false when nothing was posted.
    QCoro::Task<bool> post(QString peer, Json message);
    QCoro::Task<> saveFaceAudience();
    void saveAvatarSent();

    std::shared_ptr<SecureStore> m_store;
    ProfileHooks m_hooks;
    QSet<QString> m_faceSentTo;
    QSet<QString> m_npkSentTo;
    std::unique_ptr<ScheduledCall> m_sentSave;
    // Expires when stop() runs or this object goes.
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
};

} // namespace velkani
