/*
 * Converts between JSON, base64 text, key bytes and id sets. The readers answer none for missing
 * or malformed input, so they can be chained without checks in between.
 */
#include "app/state/peer_context.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace velkani {

std::optional<QString> textMember(const Json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return qstr(it->get<std::string>());
}

std::optional<QByteArray> base64Bytes(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    // Strict decoding: one invalid character makes the whole result none, never a shortened one.
    auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<PublicKey32> key32(const std::optional<QByteArray>& bytes)
{
    // The copy below fills a fixed array, so exactly 32 bytes are required.
    if (!bytes || bytes->size() != 32)
        return std::nullopt;
    PublicKey32 key {};
    std::copy(bytes->begin(), bytes->end(), reinterpret_cast<char*>(key.data()));
    return key;
}

QString sortedListText(const QSet<QString>& ids)
{
    // A set has no fixed order; sorting makes equal sets give equal text, so b and a become
    // ["a","b"].
    QStringList sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    Json list = Json::array();
    for (const QString& id : sorted)
        list.push_back(id.toStdString());
    return qstr(list.dump());
}

} // namespace velkani
