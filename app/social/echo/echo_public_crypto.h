#pragma once

// What authorises work in a public Echo: the labelled texts a poster signs
// with its per-Echo Ed25519 key, the per-poster vote and view tokens, post
// ids, the UTC day, and the blind-signed attune token that lets a reader in
// for one Echo and one day. Binary values are base64url without padding.
// Poster seeds and tokens are secrets: never logged.

#include "app/crypto/primitives/curve25519.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class EchoApi;

class EchoPublicCrypto {
public:
    // The Ed25519 signature of the text's UTF-8 bytes (86 characters).
    static QString sign(const Ed25519KeyPair& pair, const QString& text);

    // "velkani-echo-post-v1|echo|post|parent|sha(body)".
    static QString postMessage(
        const QString& echoId, const QString& postId, const std::optional<QString>& parent, const QString& body);
    // "velkani-echo-post-v2|echo|post|parent|sha(body)|sha(trimmed title)|media,ids".
    static QString postMessage2(const QString& echoId, const QString& postId, const std::optional<QString>& parent,
        const QString& body, const QString& title, const QStringList& media);
    // The form a new post is signed with: the second for a top-level post
    // with a non-blank title or any picture, else the first.
    static QString postMessageFor(const QString& echoId, const QString& postId, const std::optional<QString>& parent,
        const QString& body, const QString& title, const QStringList& media);
    static QString modMessage(const QString& echoId, const QString& op, const std::optional<QString>& target);
    static QString pendingMessage(const QString& echoId, const QString& day);
    static QString mediaMessage(const QString& echoId, const QByteArray& picture);
    static QString avatarMessage(const QString& echoId, const QByteArray& picture);
    static QString pnAvatarMessage(const QString& echoId, const QString& code);

    static QString shaHex(const QString& text);
    // 16 random bytes (22 characters): a post id.
    static QString newId();
    // The poster key "pn" (43 characters).
    static QString pubB64(const Ed25519KeyPair& pair);
    // HMAC-SHA256 under the poster's seed over the text (43 characters).
    static QString blindToken(const Ed25519KeyPair& pair, const QString& text);
    // The view token of a post on a day.
    static QString viewToken(const Ed25519KeyPair& pair, const QString& postId, const QString& day);
    // "YYYY-MM-DD" of now on the app's clock, or of `at`, in UTC.
    static QString utcDay();
    static QString utcDay(const QDateTime& at);
    // "velkani-echo-attune-v1:<echo>:<day>".
    static QString attuneMessage(const QString& echoId, const QString& day);

    // A fresh attune token for today: the service's key, one blinded value
    // (salted RSABSSA-SHA384-PSS), its signature unblinded. Throws
    // EchoApiError "no_key" (503), "attune_budget" (429), "attune_<status>"
    // or "attune_failed" (500).
    static QCoro::Task<QString> mintAttune(EchoApi api, QString relayToken, QString echoId);
};

} // namespace velkani
