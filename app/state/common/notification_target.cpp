/*
 * Splits a message payload at its first "#e:": "msg:abc#e:7" gives "abc" and "7", while "msg:abc"
 * has no wire id.
 */
#include "app/state/common/notification_target.h"

namespace velkani {

NotificationTarget notificationTargetOf(QStringView payload)
{
    const QStringView rest = payload.mid(4);
    const qsizetype mark = rest.indexOf(u"#e:");
    if (mark < 0)
        return { rest.toString(), std::nullopt };
    return { rest.left(mark).toString(), rest.mid(mark + 3).toString() };
}

} // namespace velkani
