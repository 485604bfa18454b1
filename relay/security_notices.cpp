#include "relay/security_notices.h"

#include "relay/live_routes.h"

namespace velkani::relay {

Json appendNotice(Json& account, const char* kind, Json detail, const QString& at)
{
    const qint64 id = account.value("notice_seq", qint64(0)) + 1;
    account["notice_seq"] = id;
    Json notice { { "id", id }, { "kind", kind }, { "at", at },
        { "detail", detail.is_object() ? std::move(detail) : Json::object() } };
    if (!account["notices"].is_array())
        account["notices"] = Json::array();
    account["notices"].push_back(notice);
    return notice;
}

void LiveNotices::attach(LiveRoutes& live)
{
    m_live = &live;
}

std::function<void(const QString&, const Json&)> LiveNotices::sink()
{
    return [this](const QString& account, const Json& notice) {
        if (m_live)
            m_live->push(account, QString::fromLatin1(kEvent), notice);
    };
}

} // namespace velkani::relay
