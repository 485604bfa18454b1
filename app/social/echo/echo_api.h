#pragma once

// The client of the relay's Echo service, under "/api/echo/" and
// "/api/echo_attune/" at one origin: one request per operation with its time
// limit. A refusal throws EchoApiError with the service's code (or the
// operation's prefix, "_" and the status); a success answer of the wrong
// shape throws RelayTypeError; time-outs and network failures stay
// NetErrors. Every id that goes into a path or query is checked first
// (isSafeId), so no answer, link or stored value can change what is asked.
// Holds only its origin, so a call may outlive the object.

#include "app/crypto/primitives/big_int.h"
#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <vector>

namespace velkani {

class EchoApiError : public std::runtime_error {
public:
    EchoApiError(QString code, int status);
    const QString& code() const { return m_code; }
    int status() const { return m_status; }

private:
    QString m_code;
    int m_status;
};

// The service's attune public key.
struct EchoAttuneKey {
    BigInt n;
    BigInt e;
};

class EchoApi {
public:
    // `origin` is an absolute base URL; trailing "/" are dropped.
    explicit EchoApi(QString origin);

    const QString& origin() const { return m_origin; }

    // Ids of Echoes, posts, media and poster keys: 1 to 64 of A-Z a-z 0-9 _ -.
    static bool isSafeId(QStringView id);

    // GET "/api/echo_attune/key" with the account's bearer token: the key of
    // a 200 answer whose "n" is base64url and "e" a positive number, else none.
    QCoro::Task<std::optional<EchoAttuneKey>> key(QString relayToken) const;
    // POST "/api/echo_attune/sign" {"blinded"}: the "sigs" list, a null or
    // non-text entry as none. 429 throws "attune_budget".
    QCoro::Task<std::vector<std::optional<QString>>> attuneSign(QString relayToken, QStringList blinded) const;
    // GET the Echo's description; none when it is gone (404).
    QCoro::Task<std::optional<Json>> show(QString echoId) const;
    // GET the Echo's posts with an attune token: the "posts" list.
    QCoro::Task<Json> posts(QString echoId, QString token) const;
    // POST one view; the answer is not looked at.
    QCoro::Task<> view(QString echoId, QString postId, QString token, QString viewToken) const;
    // POST a new post: the created post object (201).
    QCoro::Task<Json> createPost(QString echoId, QString token, Json request) const;
    // POST, or DELETE when undoing, an Amplify: the post's new count.
    QCoro::Task<qint64> amplify(QString echoId, QString postId, QString token, QString vote, bool undo) const;
    // GET a post's status; none when the post is unknown (404) or has none.
    QCoro::Task<std::optional<QString>> postStatus(QString echoId, QString postId, QString token) const;
    // GET a poster's standing object.
    QCoro::Task<Json> standing(QString echoId, QString token, QString posterKey) const;
    // POST a signed moderation request; the answer object.
    QCoro::Task<Json> moderate(QString echoId, Json request) const;
    // GET the review queue ("by", "day", "sig" in the query): its "posts" list.
    QCoro::Task<Json> pending(QString echoId, QString posterKey, QString day, QString signature) const;
    // POST a picture (60 s): the new media id.
    QCoro::Task<QString> uploadMedia(QString echoId, QString token, Json request) const;
    // POST the Echo's picture: its new version tag.
    QCoro::Task<QString> setAvatar(QString echoId, QString pictureB64, QString posterKey, QString signature) const;
    // POST the poster's own wave mark: the mark now in force, or none.
    QCoro::Task<std::optional<QString>> setPnAvatar(QString echoId, QString token, Json request) const;

    QString mediaUrl(const QString& echoId, const QString& mediaId) const;
    QString avatarUrl(const QString& echoId, const QString& version) const;
    // The poster frame of a clip ("vid..." ids).
    static QString posterId(const QString& mediaId) { return mediaId + u'p'; }

    // The modulus or exponent of base64url big-endian bytes; zero for "".
    static std::optional<BigInt> bigFromB64(const QString& text);

private:
    QString echoPath(const QString& echoId) const;
    QString postPath(const QString& echoId, const QString& postId) const;

    QString m_origin;
};

} // namespace velkani
