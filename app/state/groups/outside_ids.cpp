/*
 * Checks ids from outside one character at a time against plain ASCII ranges, so letters and
 * digits of other scripts are refused. Nothing is trimmed or converted: an id passes as it stands
 * or not at all.
 */
#include "app/state/groups/outside_ids.h"

namespace velkani {
namespace {

bool isIdChar(QChar c, bool tilde)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-'
        || (tilde && c == u'~');
}

bool isIdText(QStringView text, bool tilde)
{
    if (text.isEmpty() || text.size() > 64)
        return false;
    for (QChar c : text) {
        if (!isIdChar(c, tilde))
            return false;
    }
    return true;
}

} // namespace

bool isValidGroupId(QStringView id)
{
    return isIdText(id, false);
}

bool isValidBlobId(QStringView id)
{
    // Splits at the first dot: "ab.c.d" gives the id "ab" and the capability "c.d", which may hold
    // further dots. "ab." fails for its empty capability.
    const qsizetype dot = id.indexOf(u'.');
    if (dot < 0)
        return isIdText(id, true);
    const QStringView capability = id.mid(dot + 1);
    if (!isIdText(id.left(dot), true) || capability.isEmpty() || capability == u"..")
        return false;
    for (QChar c : capability) {
        if (!isIdChar(c, true) && c != u'.')
            return false;
    }
    return true;
}

bool isValidStoryId(QStringView id)
{
    if (id.size() != 16)
        return false;
    for (QChar c : id) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

} // namespace velkani
