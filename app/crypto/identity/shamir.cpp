/*
 * Splits a secret into n pieces of which t rebuild it, and carries pieces as text or JSON. Each
 * secret byte is the constant term of its own random polynomial over GF(2^8); a piece stores its x
 * in the first byte and the polynomial values after it, and combine interpolates back to x = 0.
 * Addition is XOR, and products go through the tables of one shared Field. combine is not told t,
 * so the caller must bring enough pieces of one split: too few give wrong bytes without an error.
 */
#include "app/crypto/identity/shamir.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/util/json_int.h"

#include <QList>
#include <QStringView>

#include <array>

namespace velkani {
namespace {

struct Field {
    // Sized so that the sum of two logs, at most 254 + 254 = 508, can index it without a modulo.
    std::array<std::uint8_t, 512> exp {};
    // Zero has no logarithm; log[0] is just a filler, which is why mul and div handle zero first.
    std::array<std::uint8_t, 256> log {};

    Field()
    {
        // 3 generates the multiplicative group of GF(2^8) mod 0x11B.
        unsigned x = 1;
        for (int k = 0; k < 255; ++k) {
            exp[std::size_t(k)] = std::uint8_t(x);
            log[x] = std::uint8_t(k);
            // When doubling overflows a byte, 0x11B brings it back: 0x80 doubles to 0x100, reduces
            // to 0x1B, and XOR with 0x80 gives 0x9B.
            x ^= (x << 1) ^ ((x & 0x80) ? 0x11B : 0); // x * 3 = x * 2 + x
            x &= 0xFF;
        }
        // Powers repeat after 255 steps, so exp[255] equals exp[0], which is 1.
        for (int k = 255; k < 512; ++k)
            exp[std::size_t(k)] = exp[std::size_t(k - 255)];
    }

    std::uint8_t mul(std::uint8_t a, std::uint8_t b) const
    {
        if (a == 0 || b == 0)
            return 0;
        // Adding logs multiplies: 2 * 3 has logs 25 and 1, and exp[26] is 6.
        return exp[std::size_t(log[a]) + log[b]];
    }

    std::uint8_t div(std::uint8_t a, std::uint8_t b) const
    {
        if (b == 0)
            throw CryptoArgumentError("division by zero in GF(2^8)");
        if (a == 0)
            return 0;
        // The added 255 keeps the unsigned difference from wrapping when log[b] is the larger.
        return exp[(std::size_t(log[a]) + 255 - log[b]) % 255];
    }
};

const Field& field()
{
    static const Field instance;
    return instance;
}

// The common gate for both readers. Valid data is one x byte plus 16 to 32 bytes in steps of 4,
// and the stated i must equal that x byte. The size test stands before the read of d[0], so empty
// data is never indexed.
bool holdsTogether(const RecoveryShare& s)
{
    const auto len = s.d.size();
    const bool entropySized = len >= 17 && len <= 33 && (len - 1) % 4 == 0;
    return s.t >= 2 && s.n >= s.t && s.n <= 255 && s.i >= 1 && s.i <= s.n && entropySized
        && std::uint8_t(s.d[0]) == s.i;
}

// Three digits cap the value at 999, so it cannot overflow. Leading zeros pass, and the range is
// left to holdsTogether.
std::optional<int> parseNumber(QStringView text)
{
    // Plain decimal digits only: no sign, blank or other base.
    if (text.isEmpty() || text.size() > 3)
        return std::nullopt;
    int v = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

} // namespace

std::vector<QByteArray> Shamir::split(ByteView secret, int n, int t)
{
    // Each piece needs its own nonzero byte as x, hence at most 255. With t = 1 each piece would
    // contain the secret itself.
    if (t < 2 || t > n || n > 255)
        throw CryptoArgumentError("need 2 <= t <= n <= 255");
    const Field& f = field();
    std::vector<QByteArray> pieces(std::size_t(n), QByteArray(qsizetype(secret.size() + 1), '\0'));
    // x starts at 1 because the value at x = 0 is the secret byte.
    for (int k = 0; k < n; ++k)
        pieces[std::size_t(k)][0] = char(k + 1);
    QByteArray coefficients(t, '\0');
    for (std::size_t b = 0; b < secret.size(); ++b) {
        coefficients[0] = char(secret[b]);
        // Drawn anew for each byte. With shared coefficients, the XOR of two bytes in a piece
        // would equal the XOR of the two secret bytes.
        randomFill(std::span(reinterpret_cast<std::uint8_t*>(coefficients.data()) + 1, std::size_t(t - 1)));
        for (int k = 0; k < n; ++k) {
            const auto x = std::uint8_t(k + 1);
            // Horner's rule from the top coefficient down.
            std::uint8_t y = 0;
            // With t = 2, secret byte 5 and random coefficient 7, x = 1 gives 7 ^ 5 = 2 and x = 2
            // gives 14 ^ 5 = 11.
            for (int c = t - 1; c >= 0; --c)
                y = f.mul(y, x) ^ std::uint8_t(coefficients[c]);
            pieces[std::size_t(k)][qsizetype(b + 1)] = char(y);
        }
    }
    wipe(coefficients);
    return pieces;
}

QByteArray Shamir::combine(const std::vector<QByteArray>& pieces)
{
    if (pieces.empty())
        throw CryptoArgumentError("no shares");
    for (std::size_t a = 0; a < pieces.size(); ++a) {
        if (pieces[a].isEmpty())
            throw CryptoRangeError("share too short");
        for (std::size_t b = a + 1; b < pieces.size(); ++b) {
            // Equal x values would make a denominator below zero. An empty later piece is skipped
            // here and refused when the outer loop reaches it.
            if (!pieces[b].isEmpty() && pieces[a][0] == pieces[b][0])
                throw CryptoArgumentError("duplicate share");
        }
    }
    // The first piece sets the length; a shorter one is refused, and extra bytes in a longer one
    // are not read.
    const qsizetype length = pieces.front().size() - 1;
    for (const QByteArray& p : pieces) {
        if (p.size() < length + 1)
            throw CryptoRangeError("share too short");
    }
    const Field& f = field();
    std::vector<std::uint8_t> weights(pieces.size());
    // Lagrange weights at x = 0, the product of xk / (xj ^ xk). They depend only on the x values,
    // so one set serves all bytes. A single piece gets weight 1.
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        const auto xj = std::uint8_t(pieces[j][0]);
        std::uint8_t num = 1;
        std::uint8_t den = 1;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (k == j)
                continue;
            const auto xk = std::uint8_t(pieces[k][0]);
            num = f.mul(num, xk);
            den = f.mul(den, xj ^ xk);
        }
        weights[j] = f.div(num, den);
    }
    QByteArray secret(length, '\0');
    for (qsizetype b = 0; b < length; ++b) {
        std::uint8_t v = 0;
        // For the values 2 at x = 1 and 11 at x = 2 the weights are 2/3 and 1/3, so the sum is (4
        // ^ 11) / 3 = 15 / 3 = 5, the secret byte.
        for (std::size_t j = 0; j < pieces.size(); ++j)
            v ^= f.mul(std::uint8_t(pieces[j][b + 1]), weights[j]);
        secret[b] = char(v);
    }
    return secret;
}

Json RecoveryShare::toJson() const
{
    return Json { { "fp", fp }, { "t", t }, { "n", n }, { "i", i }, { "d", base64Url(bytesOf(d), Padding::Keep) } };
}

QString RecoveryShare::encode() const
{
    return QStringLiteral("VLKS1.%1.%2.%3.%4.%5")
        .arg(fp)
        .arg(t)
        .arg(n)
        .arg(i)
        .arg(base64Url(bytesOf(d), Padding::Keep));
}

std::optional<RecoveryShare> RecoveryShare::fromJson(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    // A missing key, a value that is no integer and one outside 0 to 255 all become none. Zero
    // passes here and is refused by holdsTogether.
    const auto number = [&json](const char* key) -> std::optional<int> {
        const auto it = json.find(key);
        if (it == json.end())
            return std::nullopt;
        const auto v = jsonInteger(*it, { .min = 0, .max = 255 });
        if (!v)
            return std::nullopt;
        return int(*v);
    };
    const auto fp = json.find("fp");
    const auto d = json.find("d");
    const auto t = number("t");
    const auto n = number("n");
    const auto i = number("i");
    if (fp == json.end() || !fp->is_string() || d == json.end() || !d->is_string() || !t || !n || !i)
        return std::nullopt;
    auto data = fromBase64Url(qstr(d->get<std::string>()));
    if (!data)
        return std::nullopt;
    RecoveryShare share { qstr(fp->get<std::string>()), *t, *n, *i, std::move(*data) };
    if (!holdsTogether(share))
        return std::nullopt;
    return share;
}

std::optional<RecoveryShare> RecoveryShare::decode(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1String("VLKS1.")))
        return std::nullopt;
    const auto parts = QStringView(trimmed).mid(6).split(QLatin1Char('.'));
    // The base64url alphabet has no dot, so the data stays in one part; an extra dot elsewhere
    // changes the count and refuses the share.
    if (parts.size() != 5)
        return std::nullopt;
    const auto t = parseNumber(parts[1]);
    const auto n = parseNumber(parts[2]);
    const auto i = parseNumber(parts[3]);
    auto data = fromBase64Url(parts[4]);
    if (!t || !n || !i || !data)
        return std::nullopt;
    RecoveryShare share { parts[0].toString(), *t, *n, *i, std::move(*data) };
    if (!holdsTogether(share))
        return std::nullopt;
    return share;
}

} // namespace velkani
