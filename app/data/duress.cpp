/*
 * Derives a salted check value from a secret and compares it with a stored one. A tap pattern is
 * first flattened to one text by patternSecret, so check can treat it like a typed phrase: the
 * salt is decoded from hex, HKDF gives a 32-byte key, and HMAC over a fixed label gives the
 * result. matches repeats that derivation and compares the hex texts. Nothing is kept between
 * calls.
 */
#include "app/data/duress.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/constant_time.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/data/data_errors.h"

#include <QStringList>

#include <algorithm>

namespace velkani {
namespace {

// Both the HKDF info and the HMAC message of the check value.
constexpr char kLabel[] = "velkani.duress.v1";

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

DuressStep::DuressStep(QString surface, int col, int row, int taps)
    : surface(std::move(surface)), col(col), row(row), taps(taps)
{
}

bool DuressStep::sameSpot(const QString& otherSurface, int otherCol, int otherRow) const
{
    return surface == otherSurface && col == otherCol && row == otherRow;
}

QString DuressStep::text() const
{
    return surface + u'/' + QString::number(col) + u',' + QString::number(row) + u'*' + QString::number(taps);
}

QCoro::Task<QString> Duress::check(QString saltHex, QString secret)
{
    const QByteArray salt = _unhex(saltHex);
    QByteArray material = utf8(secret);
    // The terminating zero is left out, so the label is 17 bytes. Stored checks depend on these
    // exact bytes.
    const ByteView label(reinterpret_cast<const std::uint8_t*>(kLabel), sizeof(kLabel) - 1);
    Secret<32> key;
    hkdfSha256(bytesOf(material), bytesOf(salt), label, key.mutableBytes());
    wipe(material);
    co_return hexLower(hmacSha256(key.bytes(), label));
}

QCoro::Task<bool> Duress::matches(QString saltHex, QString secret, std::optional<QString> storedCheck)
{
    if (!storedCheck || storedCheck->isEmpty())
        co_return false;
    QString typed;
    try {
        typed = co_await check(std::move(saltHex), std::move(secret));
    } catch (const DataFormatError&) {
        // The exception check raises for a malformed salt arrives at the co_await, inside this
        // try.
        co_return false;
    }
    co_return constantTimeEqual(typed, *storedCheck);
}

QString Duress::newSalt()
{
    return _randomHex(16);
}

QString Duress::unreachableSecret()
{
    return _randomHex(32);
}

QString Duress::_randomHex(int bytes)
{
    // A negative count becomes zero; cast directly it would turn into a huge size.
    return hexLower(bytesOf(randomBytes(static_cast<std::size_t>(std::max(bytes, 0)))));
}

QByteArray Duress::_unhex(const QString& hex)
{
    // Halving rounds down, so 2 * i + 1 stays inside the text: "a1f" gives the single byte 161 (10
    // * 16 + 1).
    QByteArray out(hex.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const int high = hexValue(hex[2 * i]);
        const int low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            throw DataFormatError("text is not hexadecimal");
        out[i] = static_cast<char>(high * 16 + low);
    }
    return out;
}

QString Duress::patternSecret(const QList<DuressStep>& steps)
{
    QStringList parts;
    parts.reserve(steps.size());
    for (const DuressStep& step : steps)
        parts.append(step.text());
    // Order and tap counts are part of the secret: three taps at column 1, row 2 on "lock" give
    // "seq:lock/1,2*3".
    return QStringLiteral("seq:") + parts.join(u'|');
}

bool Duress::plausible(const QString& secret)
{
    // Trimming serves the count only; check derives from the text as it is given.
    const qsizetype length = secret.trimmed().size();
    return length >= 4 && length <= 128;
}

} // namespace velkani
