/*
 * Numbers notices in an account's JSON document and builds the callback that pushes them to the
 * account's live sockets. The callback may be handed out before attach; until then it returns
 * without pushing, and the notice waits in the document.
 */
#include "relay/security_notices.h"

#include "relay/live_routes.h"

namespace velkani::relay {

Json appendNotice(Json& account, const char* kind, Json detail, const QString& at)
{
    // The counter is stored apart from the list, so removing old notices does not make an id
    // repeat; without one, ids start at 1.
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
        if (!m_live)
            return;
        m_live->push(account, QString::fromLatin1(kEvent), notice);
        // A blocked device hears of it by rejoining, which the relay refuses.
        const auto detail = notice.find("detail");
        if (notice.value("kind", "") == "device_blocked" && detail != notice.end() && detail->is_object()
            && detail->contains("device_id"))
            m_live->closeDevice(account, QString::fromStdString(detail->value("device_id", "")));
    };
}

} // namespace velkani::relay
