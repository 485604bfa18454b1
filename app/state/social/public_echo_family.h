#pragma once

// The user's public Echoes: which Echoes the user is attuned to, their
// posts, seen marks and attune tokens, the relay's switch ("valve") and the
// Echo service's origin. Loads and stores that state in the settings,
// gates every operation on consent and the relay's switch, attunes, fades,
// loads an Echo with its posts and counts views. Poster key pairs are
// derived from the identity per Echo and kept for the run only. Operations
// that screens call answer none or one user-facing sentence. Built by the
// state over its hooks. Main thread only.

#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/secret.h"
#include "app/models/public_echo_records.h"
#include "app/social/echo/echo_api.h"
#include "app/state/common/life_token.h"
#include "app/state/social/public_echo_hooks.h"
#include "app/state/social/public_echo_stored.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <utility>
#include <vector>

namespace velkani {

// The answer of a picture upload: exactly one of the two is set.
struct EchoUpload {
    std::optional<QString> err;
    std::optional<QString> id;
};

class PublicEchoFamily {
public:
    // The consent text public Echoes need.
    static inline const QString kConsentVersion = QStringLiteral("2026-09-06");
    // Views reported per load, of the first top-level posts.
    static constexpr size_t kViewsPerLoad = 50;
    // Pictures a Resonance carries; more are dropped.
    static constexpr qsizetype kMaxPictures = 10;
    // Code points of a title and UTF-16 units of a body, after trimming.
    static constexpr qsizetype kMaxTitle = 120;
    static constexpr qsizetype kMaxBody = 20'000;
    // Bytes of one uploaded picture.
    static constexpr qsizetype kMaxPictureBytes = 2'097'152;
    // The least time between two refreshes.
    static constexpr qint64 kRefreshGapMs = 60'000;
    // Notification ids: activity from the first, refused posts in the range.
    static constexpr int kActivityIdBase = 4900;
    static constexpr int kRefusedIdBase = 4990;
    static constexpr int kRefusedIds = 8;
    static constexpr qsizetype kActivityLines = 7;
    // Bytes of an Echo's picture (cropped and converted to JPEG before).
    static constexpr qsizetype kMaxEchoPictureBytes = 150'000;

    explicit PublicEchoFamily(PublicEchoHooks hooks);
    PublicEchoFamily(const PublicEchoFamily&) = delete;
    PublicEchoFamily& operator=(const PublicEchoFamily&) = delete;

    // Reads the consent and the stored state (once, at the settings load).
    QCoro::Task<> _loadEchoPublic();
    // Writes the stored state; a failed save is not reported.
    QCoro::Task<> _saveEchoPublic();
    // The relay's Echo announcement after a join: valve none means none.
    void _adoptEchoValve(const std::optional<QString>& valve, bool open, const std::optional<QString>& origin);
    // A client for the announced origin, or for the relay's base URL.
    EchoApi _echoApi() const;

    bool publicEchoesAvailable() const;
    // A sentence that bars public-Echo work, or none.
    std::optional<QString> _publicGate() const;
    // Stores the user's agreement to how Echoes work (the consent version).
    QCoro::Task<> recordConsent();

    QCoro::Task<std::optional<QString>> attunePublic(PublicEcho echo);
    // Forgets the Echo on this device; nothing is sent to the service.
    QCoro::Task<> fadePublic(QString echoId);
    QCoro::Task<std::optional<QString>> loadPublicPosts(QString echoId);
    // Reports views of the first top-level posts that are not removed.
    QCoro::Task<> _countViews(QString echoId, std::vector<EchoPost> posts);
    void markPublicSeen(const QString& echoId);
    QCoro::Task<std::optional<EchoStanding>> loadMyStanding(QString echoId);

    // A Resonance (no parent) or a Reverb; sets the post notice.
    QCoro::Task<std::optional<QString>> postPublic(QString echoId, QString body, QStringList media = {},
        std::optional<QString> parent = std::nullopt, QString title = {});
    QCoro::Task<EchoUpload> uploadPublicMedia(QString echoId, QByteArray picture);
    // Clips are not posted from this desktop app.
    EchoUpload uploadPublicVideo(
        const QString& echoId, const QString& clipPath, const std::function<void(double)>& progress) const;
    // Flips the user's Amplify at once, then asks the service; a refusal
    // puts the flag and the count back.
    QCoro::Task<> amplifyPublic(QString echoId, EchoPost post);
    // Refreshes every attuned Echo, at most once per minute.
    QCoro::Task<> refreshAttunedPublic();
    // Learns the outcome of the user's posts of the Echo that wait for review.
    QCoro::Task<> _syncMyPending(QString echoId);
    // Tells the user of new Reverbs to and Amplifies of their posts.
    void _raiseEchoActivity(
        const QString& echoId, const std::map<QString, EchoPost>& before, const std::vector<EchoPost>& posts);
    // Unseen posts of others in the Echo.
    qsizetype publicNewCount(const QString& echoId) const;
    qsizetype publicActivity() const;

    // Moderation, signed with the user's poster key; the service decides
    // who may do what. `op` is one of "remove", "mute", "unmute", "appoint",
    // "dismiss", "close", "reopen", "review", "topics", "approve", "reject".
    QCoro::Task<std::optional<QString>> moderatePublic(
        QString echoId, QString op, std::optional<QString> target = std::nullopt);
    QCoro::Task<std::optional<QString>> setReviewMode(QString echoId, QString mode);
    // Loads the posts that wait for review, for the Conductor or a moderator.
    QCoro::Task<std::optional<QString>> loadPendingPublic(QString echoId);
    // Approves or rejects a post of the queue; it leaves the queue only once accepted.
    QCoro::Task<std::optional<QString>> reviewPublic(QString echoId, QString postId, bool approve);
    QCoro::Task<std::optional<QString>> setPublicTopics(QString echoId, QStringList codes);
    // The Conductor's picture of the Echo, at most kMaxEchoPictureBytes.
    QCoro::Task<std::optional<QString>> setPublicAvatar(QString echoId, QByteArray picture);
    // The user's own wave mark in the Echo; "" goes back to the plain mark.
    QCoro::Task<std::optional<QString>> setMyEchoAvatar(QString echoId, QString code);
    // The review queue last loaded; null before.
    const std::vector<EchoPost>* reviewQueue(const QString& echoId) const;
    // The user's standing as last loaded or set; null before.
    const EchoStanding* standing(const QString& echoId) const;

    // The sentence the screen shows once after a post; taking clears it.
    std::optional<QString> takePostNotice() { return std::exchange(m_postNotice, std::nullopt); }

    bool isConductorOf(const PublicEcho& echo) const;
    bool isModOf(const PublicEcho& echo) const;
    std::optional<QString> publicMediaUrl(const QString& echoId, const QString& mediaId) const;
    std::optional<QString> publicAvatarUrl(const PublicEcho& echo) const;

    // The poster key pair of the Echo; null without an identity.
    const Ed25519KeyPair* _pnPair(const QString& echoId);
    // Forgets the poster key pairs and the key they are derived from, which
    // go with the identity when the app locks; the next use derives them again.
    void forgetPosterKeys();
    // Today's attune token (minted again when `fresh`). Throws EchoApiError
    // "offline" without a relay account token.
    QCoro::Task<QString> _attuneToken(QString echoId, bool fresh = false);
    // Runs `request` with today's token; a 401 is repeated once with a fresh one.
    template <typename T>
    QCoro::Task<T> _withAttune(QString echoId, std::function<QCoro::Task<T>(QString token)> request);

    // ---- what the screens read ----
    const QString& consent() const { return m_consent; }
    const StoredPublicEchoes& stored() const { return m_state; }
    const std::vector<EchoPost>* posts(const QString& echoId) const;
    std::optional<QString> posterKey(const QString& echoId) const;
    bool loading() const { return m_loading; }
    const std::optional<QString>& lastLoadError() const { return m_lastLoadError; }
    const std::optional<QString>& echoOnScreen() const { return m_onScreen; }
    void setEchoOnScreen(std::optional<QString> echoId) { m_onScreen = std::move(echoId); }

private:
    static QString offlineSentence();
    static QString closedSentence();
    static QString unreachableSentence();
    // The Echo's posts from the service, own Amplifies marked.
    QCoro::Task<std::vector<EchoPost>> fetchPosts(QString echoId);
    QString loadSentence(const EchoApiError& error) const;
    EchoPost* loadedPost(const QString& echoId, const QString& postId);
    void addPost(const QString& echoId, const EchoPost& post);
    void forget(const QString& echoId);
    QCoro::Task<std::optional<QString>> loadEcho(QString echoId, LifeToken::Watch life);

    const PublicEchoHooks m_hooks;
    QString m_consent;
    StoredPublicEchoes m_state;
    std::map<QString, std::vector<EchoPost>> m_posts;
    std::map<QString, std::set<QString>> m_amplified;
    std::map<QString, EchoStanding> m_standings;
    std::map<QString, std::vector<EchoPost>> m_reviewQueues;
    std::optional<Secret<32>> m_echoKey;
    std::map<QString, Ed25519KeyPair> m_pairs;
    std::map<QString, QString> m_posterKeys;
    std::map<QString, QString> m_tags;
    bool m_loading = false;
    std::optional<QString> m_lastLoadError;
    std::optional<QString> m_onScreen;
    std::optional<QString> m_postNotice;
    std::optional<qint64> m_lastRefreshMs;
    std::map<QString, int> m_activityIds;
    const LifeToken m_life;
};

template <typename T>
QCoro::Task<T> PublicEchoFamily::_withAttune(QString echoId, std::function<QCoro::Task<T>(QString token)> request)
{
    const LifeToken::Watch life = m_life.watch();
    auto getting = _attuneToken(echoId);
    QString token = co_await std::move(getting);
    try {
        auto running = request(token);
        T result = co_await std::move(running);
        co_return result;
    } catch (const EchoApiError& error) {
        if (error.status() != 401)
            throw;
    }
    life.check();
    auto refreshing = _attuneToken(echoId, true);
    token = co_await std::move(refreshing);
    auto again = request(token);
    T result = co_await std::move(again);
    co_return result;
}

} // namespace velkani
