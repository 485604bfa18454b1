#pragma once

// The Echo service as the local relay serves it: the attune key and the
// blind signing of attune tokens for registered accounts (bearer token, a
// daily allowance per account answering 429), and public Echoes with their
// posts, views, post status and standings. Reading posts and the other
// reader requests need an attune token that names the Echo and today (UTC)
// and verifies as RSASSA-PSS (SHA-384, 48-byte salt) under the attune key;
// anything else is answered 401. Readers post Resonances and Reverbs signed
// with their poster key ("pn"), held for review as the Echo's "review" mode
// says ("open": live; "new_voices": pending for a first poster; "all":
// pending), amplify once per vote token, and upload pictures; posts and
// uploads carry a proof of work from the relay's "/api/pow" while it asks
// for one. The Conductor and the moderators run an Echo with signed
// moderation requests and read its review queue (echo_moderation.cpp);
// the Conductor sets the Echo's picture and each poster its own mark.
// Echoes and posts are also created by control entries (in process, or
// under "/admin/" to loopback peers). State lives in memory for the life of
// the process.

#include "app/util/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace velkani::relay {

class AccountLookup;
class BlindSigningKey;
class RelayPow;
class RelayServer;
struct RelayRequest;
struct RelayResponse;

class EchoService {
public:
    // Blind signatures one account may have per UTC day.
    static constexpr int kDefaultDailyAllowance = 20;

    // `attuneKeyPem`: an RSA private key in PEM (as `openssl genrsa` writes
    // it). Throws std::runtime_error for a key that does not read. The
    // server, accounts and proof-of-work checker outlive the service.
    EchoService(RelayServer& server, const AccountLookup& accounts, RelayPow& pow, const QByteArray& attuneKeyPem);
    ~EchoService();
    EchoService(const EchoService&) = delete;
    EchoService& operator=(const EchoService&) = delete;

    // Creates (or replaces) an Echo from its description; "id" and "handle" are required.
    void createEcho(const Json& echo);
    void removeEcho(const QString& id);
    // Forgets every Echo, the day's signatures and the served count, and
    // puts back the default allowance.
    void clear();
    // Appends posts to an Echo, in the order the service hands them out.
    void seedPosts(const QString& echoId, const Json& posts);
    // Sets a post's review status ("live", "pending", "rejected", "removed").
    void setPostStatus(const QString& echoId, const QString& postId, const QString& status);
    void setDailyAllowance(int signatures) { m_allowance = signatures; }
    // The Echo requests served so far (every route of this service).
    int requestsServed() const { return m_served; }
    // The current UTC day; the system clock unless a test sets another.
    std::function<QString()> today;

    // "/admin/echo_create" {echo}, "/admin/echo_posts" {id, posts},
    // "/admin/echo_allowance" {signatures}, "/admin/echo_served" {} -> {served}.
    void addAdminRoutes();

private:
    struct Echo {
        Json description;
        std::vector<Json> posts;
        std::set<std::pair<QString, QString>> views; // (post id, view token)
        std::set<std::pair<QString, QString>> votes; // (post id, vote token)
        std::set<QString> voices; // poster keys with a live post
        std::map<QString, QByteArray> media;
        std::set<QString> muted; // poster keys
        std::map<QString, QString> marks; // poster key -> wave-mark code
        QByteArray avatar;
        int avatarVersion = 0;
    };

    RelayResponse attuneKey(const RelayRequest& request);
    RelayResponse attuneSign(const RelayRequest& request);
    RelayResponse echoRequest(const RelayRequest& request);
    RelayResponse readerRequest(Echo& echo, const QString& id, const QStringList& rest, const RelayRequest& request);
    RelayResponse createPost(Echo& echo, const QString& echoId, const RelayRequest& request);
    RelayResponse amplify(Echo& echo, Json& post, const RelayRequest& request);
    RelayResponse uploadMedia(Echo& echo, const QString& echoId, const RelayRequest& request);
    // Refuses a poster the Echo has muted, a closed Echo and a missing or
    // failed proof of work.
    void admitWriter(const Echo& echo, const QString& pn, const Json& body);
    // The routes that carry a poster's signature instead of an attune token.
    std::optional<RelayResponse> signedRequest(
        Echo& echo, const QString& echoId, const QStringList& rest, const RelayRequest& request);
    RelayResponse moderate(Echo& echo, const QString& echoId, const RelayRequest& request);
    RelayResponse pending(Echo& echo, const QString& echoId, const RelayRequest& request);
    RelayResponse setAvatar(Echo& echo, const QString& echoId, const RelayRequest& request);
    RelayResponse setMark(Echo& echo, const QString& echoId, const RelayRequest& request);
    // Room for the largest Echo picture in a request without an account token.
    void limitAvatarBody(const QString& echoId);
    // A post as readers see it: with the poster's mark.
    static Json shown(const Echo& echo, const Json& post);
    bool tokenAdmits(const RelayRequest& request, const QString& echoId) const;
    std::optional<QString> accountOf(const RelayRequest& request) const;

    const AccountLookup& m_accounts;
    std::unique_ptr<BlindSigningKey> m_key;
    RelayServer& m_server;
    RelayPow& m_pow;
    std::map<QString, Echo> m_echoes;
    std::map<std::pair<QString, QString>, int> m_signedToday; // (account, day) -> signatures
    int m_allowance = kDefaultDailyAllowance;
    int m_served = 0;
};

} // namespace velkani::relay
