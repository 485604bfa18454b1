/*
 * Keeps the "lost" entry of an account's document and passes new reports on to live sockets.
 * recordLostReport writes the entry and lostCheckAnswer reads it back for one device. The check
 * and the live push both shape their result with lostFlagOf, so a device sees the same flag either
 * way. The sink looks up the live routes when it is called, so it can be handed out before
 * attach().
 */
#include "relay/lost_routes.h"

#include "relay/live_routes.h"

#include <QStringList>

#include <algorithm>

namespace velkani::relay {

Json recordLostReport(Json& account, const QString& byDevice, const QString& proof, const QString& eraseAt)
{
    Json reported = Json::array();
    const Json devices = account.value("devices", Json::array());
    for (const Json& device : devices.is_array() ? devices : Json::array()) {
        const Json id = device.is_object() ? device.value("device_id", Json()) : Json();
        // Entries without a string id are skipped. With devices A, B and C and a report by B, the
        // list becomes [A, C].
        if (id.is_string() && qstr(id.get<std::string>()) != byDevice)
            reported.push_back(id);
    }
    Json report { { "by", byDevice }, { "erase_at", eraseAt }, { "devices", reported } };
    if (!proof.isEmpty())
        report["proof"] = proof;
    // Replaces an earlier report, so the account holds one at a time.
    account["lost"] = report;
    return report;
}

Json lostFlagOf(const Json& report)
{
    Json flag { { "targets", report.value("devices", Json::array()) } };
    if (report.contains("proof"))
        flag["proof"] = report["proof"];
    flag["by"] = report.value("by", Json());
    flag["erase_at"] = report.value("erase_at", Json());
    return flag;
}

Json lostCheckAnswer(const Json& account, const QString& device)
{
    const auto lost = account.find("lost");
    if (lost == account.end() || !lost->is_object())
        return Json::object();
    const Json devices = lost->value("devices", Json::array());
    const bool named = devices.is_array() && std::any_of(devices.begin(), devices.end(), [&](const Json& id) {
        return id.is_string() && qstr(id.get<std::string>()) == device;
    });
    if (!named)
        return Json::object();
    return Json { { "flag", lostFlagOf(*lost) },
        { "pending", Json { { "erase_at", lost->value("erase_at", Json()) } } } };
}

void LiveLostFlags::attach(LiveRoutes& live)
{
    m_live = &live;
}

std::function<void(const QString&, const Json&)> LiveLostFlags::sink()
{
    return [this](const QString& account, const Json& report) {
        // Null before attach() and again once the routes are destroyed; the live push is then
        // skipped.
        if (!m_live)
            return;
        QStringList targets;
        for (const Json& id : report.value("devices", Json::array())) {
            if (id.is_string())
                targets.append(qstr(id.get<std::string>()));
        }
        m_live->push(account, QString::fromLatin1(kEvent), lostFlagOf(report), targets);
    };
}

} // namespace velkani::relay
