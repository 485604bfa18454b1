#pragma once

// MediaV2Key: the key of a media file sealed in 1 MiB chunks, and its text
// form "v2:" key ":" np ":" n ":" size ":" root (byte fields base64url
// without padding), and its wire form inside a sealed message. Header-only
// value type over the primitives' encodings: no QML, no OpenSSL.

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/util/json.h"
#include "app/util/json_int.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

namespace velkani {

class MediaV2Key {
public:
    static constexpr qint64 kChunkSize = 1048576;
    static constexpr qsizetype kKeyBytes = 32;
    static constexpr qsizetype kNoncePrefixBytes = 8;
    static constexpr qsizetype kRootBytes = 32;

    MediaV2Key(QByteArray key, QByteArray np, qint64 n, qint64 size, QByteArray root)
        : m_key(std::move(key)), m_np(std::move(np)), m_n(n), m_size(size), m_root(std::move(root))
    {
    }

    const QByteArray& key() const { return m_key; }
    const QByteArray& np() const { return m_np; }
    qint64 n() const { return m_n; }
    qint64 size() const { return m_size; }
    const QByteArray& root() const { return m_root; }

    // Chunk count of a plain size: the size divided by the chunk size, rounded up.
    static qint64 chunksFor(qint64 size) { return size / kChunkSize + (size % kChunkSize != 0 ? 1 : 0); }

    static bool isV2(const std::optional<QString>& text) { return text && text->startsWith(u"v2:"); }

    QString encode() const
    {
        return QStringLiteral("v2:") + b64url(m_key) + u':' + b64url(m_np) + u':' + QString::number(m_n) + u':'
            + QString::number(m_size) + u':' + b64url(m_root);
    }

    // The key of a well-formed text, else none; never throws.
    static std::optional<MediaV2Key> decode(const QString& text)
    {
        if (!text.startsWith(u"v2:"))
            return std::nullopt;
        const QStringList f = text.mid(3).split(u':');
        if (f.size() != 5)
            return std::nullopt;
        const auto key = fromBase64Url(f[0]);
        const auto np = fromBase64Url(f[1]);
        const auto n = decimal(f[2]);
        const auto size = decimal(f[3]);
        const auto root = fromBase64Url(f[4]);
        if (!key || !np || !n || !size || !root || key->size() != kKeyBytes || np->size() != kNoncePrefixBytes
            || root->size() != kRootBytes || *size <= 0 || *n != chunksFor(*size))
            return std::nullopt;
        return MediaV2Key(*key, *np, *n, *size, *root);
    }

    // {"v": 2, "key": standard base64 with padding, "np", "n", "size",
    // "root": base64url without padding}, keys in that order.
    Json wire() const
    {
        Json j = Json::object();
        j["v"] = 2;
        j["key"] = base64(bytesOf(m_key));
        j["np"] = b64url(m_np);
        j["n"] = m_n;
        j["size"] = m_size;
        j["root"] = b64url(m_root);
        return j;
    }

    // The key of a well-formed wire map, checked as decode() checks the text;
    // none for anything else, never throws.
    static std::optional<MediaV2Key> fromWire(const Json& map)
    {
        if (!map.is_object())
            return std::nullopt;
        const auto v = map.find("v");
        const auto key = map.find("key");
        const auto np = map.find("np");
        const auto n = map.find("n");
        const auto size = map.find("size");
        const auto root = map.find("root");
        const auto end = map.end();
        if (v == end || key == end || np == end || n == end || size == end || root == end || !v->is_number() || *v != 2
            || !key->is_string() || !np->is_string() || !root->is_string())
            return std::nullopt;
        const auto keyBytes = fromBase64(qstr(key->get<std::string>()));
        const auto nInt = jsonInteger(*n, { .reals = JsonReals::Truncated });
        const auto sizeInt = jsonInteger(*size, { .reals = JsonReals::Truncated });
        if (!keyBytes || !nInt || !sizeInt)
            return std::nullopt;
        const QString text = QStringLiteral("v2:") + b64url(*keyBytes) + u':' + qstr(np->get<std::string>()) + u':'
            + QString::number(*nInt) + u':' + QString::number(*sizeInt) + u':' + qstr(root->get<std::string>());
        return decode(text);
    }

    // The media key text to store for a received media descriptor: the v2
    // key text of a valid wire form, else the map's "key" text (a v1 key),
    // else none.
    static std::optional<QString> rowKeyOfDescriptor(const Json& map)
    {
        if (const auto v2 = fromWire(map))
            return v2->encode();
        if (map.is_object()) {
            const auto key = map.find("key");
            if (key != map.end() && key->is_string())
                return qstr(key->get<std::string>());
        }
        return std::nullopt;
    }

    bool operator==(const MediaV2Key&) const = default;

private:
    static QString b64url(const QByteArray& bytes) { return base64Url(bytesOf(bytes), Padding::Omit); }

    // Plain decimal digits only: no sign, no blanks, no overflow.
    static std::optional<qint64> decimal(const QString& text)
    {
        if (text.isEmpty())
            return std::nullopt;
        qint64 v = 0;
        for (const QChar c : text) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            const int d = c.unicode() - u'0';
            if (v > (std::numeric_limits<qint64>::max() - d) / 10)
                return std::nullopt;
            v = v * 10 + d;
        }
        return v;
    }

    QByteArray m_key;
    QByteArray m_np;
    qint64 m_n;
    qint64 m_size;
    QByteArray m_root;
};

} // namespace velkani
