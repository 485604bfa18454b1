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

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <vector>

namespace velkani {

class PublicEchoFamily {
public:
    // The consent text public Echoes need.
    static inline const QString kConsentVersion = QStringLiteral("2026-09-06");
    // Views reported per load, of the first top-level posts.
    static constexpr size_t kViewsPerLoad = 50;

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

    bool isConductorOf(const PublicEcho& echo) const;
    bool isModOf(const PublicEcho& echo) const;
    std::optional<QString> publicMediaUrl(const QString& echoId, const QString& mediaId) const;
    std::optional<QString> publicAvatarUrl(const PublicEcho& echo) const;

    // The poster key pair of the Echo; null without an identity.
    const Ed25519KeyPair* _pnPair(const QString& echoId);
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
    QString loadSentence(const EchoApiError& error) const;
    void forget(const QString& echoId);
    QCoro::Task<std::optional<QString>> loadEcho(QString echoId, LifeToken::Watch life);

    const PublicEchoHooks m_hooks;
    QString m_consent;
    StoredPublicEchoes m_state;
    std::map<QString, std::vector<EchoPost>> m_posts;
    std::map<QString, std::set<QString>> m_amplified;
    std::map<QString, EchoStanding> m_standings;
    std::optional<Secret<32>> m_echoKey;
    std::map<QString, Ed25519KeyPair> m_pairs;
    std::map<QString, QString> m_posterKeys;
    std::map<QString, QString> m_tags;
    bool m_loading = false;
    std::optional<QString> m_lastLoadError;
    std::optional<QString> m_onScreen;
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
