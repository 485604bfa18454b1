/*
 * Issues signed proof-of-work challenges and checks the proofs that come back, storing nothing
 * about a challenge until it is spent. The signature lets the object recognise its own challenge
 * text later, and accepted challenges go into a map that refuses a second use. The secret is drawn
 * at construction, so challenges stop verifying once the object is gone.
 */
#include "relay/relay_pow.h"

#include "relay/relay_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

namespace velkani::relay {

RelayPow::RelayPow(int bits, qint64 lifetimeMs)
    : m_bits(bits), m_lifetimeMs(lifetimeMs), m_now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_secret.resize(32);
    QRandomGenerator::system()->generate(m_secret.begin(), m_secret.end());
}

QByteArray RelayPow::sign(const QString& challenge) const
{
    return QMessageAuthenticationCode::hash(challenge.toUtf8(), m_secret, QCryptographicHash::Sha256).toHex();
}

Json RelayPow::issue()
{
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    // The bits and the expiry travel inside the signed text, so a proof is
    // checked against what was asked when it was issued.
    const QString challenge = QString::number(m_bits) + u'.' + QString::number(m_now() + m_lifetimeMs) + u'.'
        + QString::fromLatin1(salt.toHex());
    return Json { { "challenge", challenge }, { "bits", m_bits }, { "sig", QString::fromLatin1(sign(challenge)) } };
}

// Whole zero bytes count 8 each, then the first non-zero byte is scanned from its top bit: 00 1f
// gives 8 + 3 = 11. The mask loop ends because that byte has a bit set.
int RelayPow::leadingZeroBits(const QByteArray& digest)
{
    int bits = 0;
    for (const char c : digest) {
        const auto byte = quint8(c);
        if (byte == 0) {
            bits += 8;
            continue;
        }
        for (int mask = 0x80; (byte & mask) == 0; mask >>= 1)
            ++bits;
        break;
    }
    return bits;
}

// The comparison is strict because verifyProof still accepts a challenge that expires exactly now,
// so its entry must still be there to refuse a repeat.
void RelayPow::forgetExpired(qint64 now)
{
    for (auto it = m_used.begin(); it != m_used.end();)
        it = it->second < now ? m_used.erase(it) : std::next(it);
}

bool RelayPow::verifyProof(const Json& pow)
{
    if (m_bits <= 0)
        return true;
    if (!pow.is_object())
        return false;
    const auto text = [&pow](const char* key) -> QString {
        const auto it = pow.find(key);
        return it != pow.end() && it->is_string() ? qstr(it->get<std::string>()) : QString();
    };
    const QString challenge = text("challenge");
    const QByteArray sig = text("sig").toLatin1();
    const QString nonce = text("nonce");
    if (challenge.isEmpty() || nonce.isEmpty() || nonce.size() > 20)
        return false;
    // isDigit also accepts digits of other scripts, so the code point is held to ASCII as well.
    for (const QChar c : nonce) {
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    }
    const QByteArray expected = sign(challenge);
    if (sig.size() != expected.size())
        return false;
    // Constant-time comparison of the signatures.
    char diff = 0;
    for (qsizetype i = 0; i < sig.size(); ++i)
        diff = char(diff | (sig[i] ^ expected[i]));
    if (diff != 0)
        return false;
    const QStringList parts = challenge.split(u'.');
    if (parts.size() != 3)
        return false;
    // Parsed after the signature matched, so these are the numbers issue() wrote; a later setBits
    // does not change what this challenge demands.
    const int bits = parts[0].toInt();
    const qint64 expiry = parts[1].toLongLong();
    const qint64 now = m_now();
    forgetExpired(now);
    if (expiry < now || m_used.count(challenge))
        return false;
    const QByteArray digest = QCryptographicHash::hash((challenge + u'.' + nonce).toUtf8(), QCryptographicHash::Sha256);
    if (leadingZeroBits(digest) < bits)
        return false;
    // Recorded on success only: a wrong nonce leaves the challenge open for another try until it
    // expires.
    m_used[challenge] = expiry;
    return true;
}

void registerPowRoute(RelayServer& server, RelayPow& pow)
{
    // The handler holds a reference, so the RelayPow must outlive the route.
    server.route("GET", QStringLiteral("/api/pow"),
        [&pow](const RelayRequest&) { return RelayResponse::json(200, pow.issue()); });
}

} // namespace velkani::relay
