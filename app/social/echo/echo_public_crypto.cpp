/*
 * Builds the exact texts that Echo requests sign, signs them with Ed25519, and derives ids, view
 * tokens and attune tokens. Each text starts with its own purpose and version tag, so a signature
 * made for one purpose does not fit another. Pieces, order and separators are part of what is
 * signed: changing one makes signatures disagree with whoever rebuilds the text. mintAttune joins
 * these helpers with two EchoApi calls, first for the key and then for a blind signature.
 */
#include "app/social/echo/echo_public_crypto.h"

#include "app/crypto/identity/rsa_bssa_blinding.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/social/echo/echo_api.h"
#include "app/util/clock.h"

namespace velkani {

namespace {

QString b64(ByteView bytes)
{
    return base64Url(bytes, Padding::Omit);
}

QString digestOf(const QByteArray& bytes)
{
    return hexLower(sha256(bytesOf(bytes)));
}

// Empty pieces keep their separators, so each field stays at its position: "a", "" and "b" give
// "a||b".
QString joined(std::initializer_list<QString> pieces)
{
    QStringList list(pieces);
    return list.join(u'|');
}

} // namespace

QString EchoPublicCrypto::sign(const Ed25519KeyPair& pair, const QString& text)
{
    // The bytes are kept in a local because the view passed on only points at them.
    const QByteArray bytes = text.toUtf8();
    const Signature64 sig = pair.sign(bytesOf(bytes));
    return b64(ByteView(sig.data(), sig.size()));
}

QString EchoPublicCrypto::shaHex(const QString& text)
{
    return digestOf(text.toUtf8());
}

QString EchoPublicCrypto::postMessage(
    const QString& echoId, const QString& postId, const std::optional<QString>& parent, const QString& body)
{
    // The body goes in as 64 hex digits, so a "|" or a line break in it can not shift the fields.
    // Without a parent the text has an empty field: "velkani-echo-post-v1|E|P||" and the hash.
    return joined({ QStringLiteral("velkani-echo-post-v1"), echoId, postId, parent.value_or(QString()), shaHex(body) });
}

QString EchoPublicCrypto::postMessage2(const QString& echoId, const QString& postId,
    const std::optional<QString>& parent, const QString& body, const QString& title, const QStringList& media)
{
    // The title is hashed without its outer blanks, so " Hi " and "Hi" sign alike. Media ids are
    // joined in the given order, and reordering them changes the text.
    return joined({ QStringLiteral("velkani-echo-post-v2"), echoId, postId, parent.value_or(QString()), shaHex(body),
        shaHex(title.trimmed()), media.join(u',') });
}

QString EchoPublicCrypto::postMessageFor(const QString& echoId, const QString& postId,
    const std::optional<QString>& parent, const QString& body, const QString& title, const QStringList& media)
{
    // An empty parent counts as none. The second form is for top-level posts with a title or
    // media; a title of blanks alone does not count. Replies take the first form, whose text holds
    // neither title nor media.
    const bool topLevel = !parent || parent->isEmpty();
    if (topLevel && (!title.trimmed().isEmpty() || !media.isEmpty()))
        return postMessage2(echoId, postId, std::nullopt, body, title, media);
    return postMessage(echoId, postId, parent, body);
}

QString EchoPublicCrypto::modMessage(const QString& echoId, const QString& op, const std::optional<QString>& target)
{
    // The last piece is empty in every call, so the text ends in "|"; dropping it would change
    // what is signed.
    return joined({ QStringLiteral("velkani-echo-mod-v1"), echoId, op, target.value_or(QString()), QString() });
}

QString EchoPublicCrypto::pendingMessage(const QString& echoId, const QString& day)
{
    return joined({ QStringLiteral("velkani-echo-pending-v1"), echoId, day });
}

QString EchoPublicCrypto::mediaMessage(const QString& echoId, const QByteArray& picture)
{
    return joined({ QStringLiteral("velkani-echo-media-v1"), echoId, digestOf(picture) });
}

QString EchoPublicCrypto::avatarMessage(const QString& echoId, const QByteArray& picture)
{
    return joined({ QStringLiteral("velkani-echo-avatar-v1"), echoId, digestOf(picture) });
}

QString EchoPublicCrypto::pnAvatarMessage(const QString& echoId, const QString& code)
{
    return joined({ QStringLiteral("velkani-echo-pn-avatar-v1"), echoId, code });
}

QString EchoPublicCrypto::newId()
{
    // 16 random bytes become 22 characters without padding, which fits the alphabet and length
    // isSafeId asks for.
    return b64(bytesOf(randomBytes(16)));
}

QString EchoPublicCrypto::pubB64(const Ed25519KeyPair& pair)
{
    return b64(ByteView(pair.publicKey().data(), pair.publicKey().size()));
}

// A keyed hash with the pair's secret seed: the same pair and text give the same token each time,
// while nobody without the seed can work out which key it came from.
QString EchoPublicCrypto::blindToken(const Ed25519KeyPair& pair, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const auto mac = hmacSha256(pair.seed().bytes(), bytesOf(bytes));
    return b64(ByteView(mac.data(), mac.size()));
}

QString EchoPublicCrypto::viewToken(const Ed25519KeyPair& pair, const QString& postId, const QString& day)
{
    // Repeated views of one post on one UTC day carry the same token; another day or post gives a
    // different one. The "view:" start keeps these apart from other uses of blindToken.
    return blindToken(pair, QStringLiteral("view:") + postId + u':' + day);
}

QString EchoPublicCrypto::utcDay()
{
    return utcDay(QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs(), Qt::UTC));
}

QString EchoPublicCrypto::utcDay(const QDateTime& at)
{
    // Converted before the date is taken: half past midnight at UTC+2 still belongs to the
    // previous day.
    return at.toUTC().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString EchoPublicCrypto::attuneMessage(const QString& echoId, const QString& day)
{
    return QStringLiteral("velkani-echo-attune-v1:") + echoId + u':' + day;
}

// Takes the client by value, so the coroutine owns it across both waits. The service signs a
// blinded message and so does not learn which Echo the account asks for. The statuses 503 and 500
// thrown here are set locally, not received.
QCoro::Task<QString> EchoPublicCrypto::mintAttune(EchoApi api, QString relayToken, QString echoId)
{
    auto asking = api.key(relayToken);
    const std::optional<EchoAttuneKey> key = co_await std::move(asking);
    if (!key)
        throw EchoApiError(QStringLiteral("no_key"), 503);
    // Built once and kept: the bytes blinded here must be those put into the token, even if
    // midnight passes while the signature is awaited.
    const QByteArray message = attuneMessage(echoId, utcDay()).toUtf8();
    RsaBssaBlinding::Blinded blinded = RsaBssaBlinding::blind(key->n, key->e, bytesOf(message));
    auto signing = api.attuneSign(relayToken, QStringList { blinded.blindedB64 });
    const std::vector<std::optional<QString>> sigs = co_await std::move(signing);
    // One value was sent, so the first entry is the one that counts. It has to be finished with
    // the context of this same blinding, as another one could not unblind it.
    const std::optional<QString> signature
        = !sigs.empty() && sigs.front() ? blinded.ctx.finalize(*sigs.front()) : std::nullopt;
    if (!signature)
        throw EchoApiError(QStringLiteral("attune_failed"), 500);
    // A dot does not occur in base64url, so the message part ends at the first one.
    const QString token = b64(bytesOf(message)) + u'.' + *signature;
    co_return token;
}

} // namespace velkani
