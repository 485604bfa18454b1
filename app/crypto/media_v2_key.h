#pragma once

// MediaV2Key: the key of a media file sealed in 1 MiB chunks, and its text
// form "v2:" key ":" np ":" n ":" size ":" root (byte fields base64url
// without padding). Header-only value type: no QML, no OpenSSL.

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
        const auto key = unb64url(f[0]);
        const auto np = unb64url(f[1]);
        const auto n = decimal(f[2]);
        const auto size = decimal(f[3]);
        const auto root = unb64url(f[4]);
        if (!key || !np || !n || !size || !root || key->size() != kKeyBytes || np->size() != kNoncePrefixBytes
            || root->size() != kRootBytes || *size <= 0 || *n != chunksFor(*size))
            return std::nullopt;
        return MediaV2Key(*key, *np, *n, *size, *root);
    }

    bool operator==(const MediaV2Key&) const = default;

private:
    static QString b64url(const QByteArray& bytes)
    {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }

    static std::optional<QByteArray> unb64url(const QString& text)
    {
        auto r = QByteArray::fromBase64Encoding(
            text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!r)
            return std::nullopt;
        return r.decoded;
    }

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
