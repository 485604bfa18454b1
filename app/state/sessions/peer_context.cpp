/*
 * Small converters shared by the session classes; the first two pass none along for missing or
 * malformed input, so they chain as key32(base64Bytes(text)).
 */
#include "app/state/sessions/peer_context.h"

#include "app/crypto/primitives/encoding.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace velkani {

std::optional<QByteArray> base64Bytes(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return fromBase64(*text);
}

std::optional<PublicKey32> key32(const std::optional<QByteArray>& bytes)
{
    if (!bytes || bytes->size() != 32)
        return std::nullopt;
    PublicKey32 key {};
    std::copy(bytes->begin(), bytes->end(), reinterpret_cast<char*>(key.data()));
    return key;
}

QString sortedListText(const QSet<QString>& ids)
{
    // QSet has no fixed iteration order; sorting makes equal sets give equal text.
    QStringList sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    Json list = Json::array();
    for (const QString& id : sorted)
        list.push_back(id.toStdString());
    return qstr(list.dump());
}

} // namespace velkani
