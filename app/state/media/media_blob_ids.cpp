/*
 * Checks a blob id by splitting it at its first dot and testing both halves against fixed ASCII
 * sets and length limits.
 */
#include "app/state/media/media_blob_ids.h"

#include <algorithm>

namespace velkani::media_blob_ids {
namespace {

bool nameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'~'
        || u == u'-';
}

bool capabilityChar(QChar c)
{
    return nameChar(c) || c == u'.';
}

} // namespace

bool valid(const QString& blobId)
{
    const qsizetype dot = blobId.indexOf(u'.');
    const QStringView name = dot < 0 ? QStringView(blobId) : QStringView(blobId).left(dot);
    if (name.isEmpty() || name.size() > kMaxNameLength || !std::all_of(name.begin(), name.end(), nameChar))
        return false;
    if (dot < 0)
        return true;
    // Later dots belong to the capability: "abc.x.y" splits into "abc" and "x.y". "abc." fails
    // here because a dot must be followed by something.
    const QStringView capability = QStringView(blobId).mid(dot + 1);
    return !capability.isEmpty() && capability.size() <= kMaxCapabilityLength
        && std::all_of(capability.begin(), capability.end(), capabilityChar);
}

} // namespace velkani::media_blob_ids
