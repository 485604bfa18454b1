/*
 * Builds one canonical text from a request's method, path, query, headers and payload hash, then
 * MACs its hash together with the time and scope. sign() drives the rest: amzDate() gives the
 * stamp, whose date part feeds both _scope() and _signingKey(), so the two agree. The server
 * rebuilds the same text to compare signatures, so encoding and order count to the byte.
 */
#include "app/backup/destinations/sigv4.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/encoding.h"

#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QByteArray hmacOf(const QByteArray& key, const QString& text)
{
    return toByteArray(hmacSha256(bytesOf(key), bytesOf(text.toUtf8())));
}

bool isUnreserved(char c)
{
    // Bytes of a multi-byte UTF-8 character fall outside these ranges whether char is signed or
    // not, so they get escaped.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
        || c == '.' || c == '~';
}

} // namespace

QString SigV4::encode(const QString& text, bool slash)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : text.toUtf8()) {
        if (isUnreserved(c) || (slash && c == '/')) {
            out += c;
        } else {
            // Unsigned, so the shift gives an index from 0 to 15: "é" is C3 A9, 0xC3 splits into
            // 12 and 3, and the result is "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return QString::fromLatin1(out);
}

QString SigV4::canonicalQuery(const QueryMap& query)
{
    QStringList pairs;
    for (const auto& [name, value] : query)
        pairs << encode(name) + u'=' + encode(value);
    return pairs.join(u'&');
}

QString SigV4::amzDate(const QDateTime& time)
{
    // The 'Z' below is only literal text, so the time must be UTC already: 01:30 on 5 March 2024
    // at +02:00 becomes 20240304T233000Z.
    const QDateTime utc = time.toTimeZone(QTimeZone::utc());
    return QString::number(utc.date().year()) + utc.toString(u"MMdd'T'HHmmss'Z'"_s);
}

QString SigV4::hashHex(const QByteArray& bytes)
{
    return hexLower(sha256(bytesOf(bytes)));
}

QString SigV4::_scope(const QString& date) const
{
    return date + u'/' + m_region + u'/' + m_service + u"/aws4_request"_s;
}

QByteArray SigV4::_signingKey(const QString& date) const
{
    // Each HMAC's raw bytes, not their hex, key the next one; the order is date, region, service,
    // terminator.
    const QByteArray dated = hmacOf((u"AWS4"_s + m_secretAccessKey).toUtf8(), date);
    return hmacOf(hmacOf(hmacOf(dated, m_region), m_service), u"aws4_request"_s);
}

HeaderList SigV4::sign(const HeaderList& headers, const QString& method, const QDateTime& time, const QString& path,
    const QString& payloadHash, const QueryMap& query) const
{
    const QString stamp = amzDate(time);
    const QString date = stamp.left(8);

    HeaderList set;
    // Replaces in place, so no name is signed twice.
    const auto put = [&set](const QString& name, const QString& value) {
        const auto found = std::find_if(set.begin(), set.end(), [&name](const auto& h) { return h.first == name; });
        if (found != set.end())
            found->second = value;
        else
            set.emplace_back(name, value);
    };
    for (const auto& [name, value] : headers)
        put(name.toLower(), value.trimmed());
    // Set after the caller's headers, so these values replace any given under the same names.
    put(u"x-amz-date"_s, stamp);
    put(u"x-amz-content-sha256"_s, payloadHash);

    // The signature needs the names sorted; `set` keeps its own order for sending.
    HeaderList sorted = set;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QString canonicalHeaders;
    QStringList signedNames;
    for (const auto& [name, value] : sorted) {
        canonicalHeaders += name + u':' + value + u'\n';
        signedNames << name;
    }
    const QString signedHeaders = signedNames.join(u';');

    const QString canonicalRequest = QStringList { method, encode(path, true), canonicalQuery(query), canonicalHeaders,
        signedHeaders, payloadHash }
                                         .join(u'\n');
    const QString scope = _scope(date);
    const QString toSign
        = QStringList { u"AWS4-HMAC-SHA256"_s, stamp, scope, hashHex(canonicalRequest.toUtf8()) }.join(u'\n');
    const QString signature = QString::fromLatin1(hmacOf(_signingKey(date), toSign).toHex());

    set.emplace_back(u"authorization"_s,
        u"AWS4-HMAC-SHA256 Credential="_s + m_accessKeyId + u'/' + scope + u", SignedHeaders="_s + signedHeaders
            + u", Signature="_s + signature);
    return set;
}

} // namespace velkani
