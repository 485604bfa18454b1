/*
 * Turns seconds into an English label in the largest unit that divides them evenly.
 */
#include "app/state/chats/disappear_label.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString counted(qint64 n, const QString& unit)
{
    return n == 1 ? u"1 "_s + unit : QString::number(n) + u' ' + unit + u's';
}

} // namespace

QString disappearLabel(qint64 seconds)
{
    if (seconds < 1)
        return u"Off"_s;
    // Larger units come first, since 86400 also divides by 3600 and 60; 5400 falls through to "90
    // minutes".
    if (seconds % 86400 == 0)
        return counted(seconds / 86400, u"day"_s);
    if (seconds % 3600 == 0)
        return counted(seconds / 3600, u"hour"_s);
    if (seconds % 60 == 0)
        return counted(seconds / 60, u"minute"_s);
    return counted(seconds, u"second"_s);
}

} // namespace velkani
