#pragma once

// The security notices the relay keeps for an account: each one a JSON
// object {"id": rising integer, "kind", "at": ISO 8601 time, "detail":
// object}. Ids rise per account, so a client remembers the highest it has
// handled and treats every larger one as new. Each new notice also goes to
// the account's live sockets as a "security:notice" frame.

#include "app/util/json.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace velkani::relay {

class LiveRoutes;

// Appends a notice to the account's document and returns it.
Json appendNotice(Json& account, const char* kind, Json detail, const QString& at);

// Hands new notices to the live routes once they exist (the REST routes,
// which make notices, are registered first).
class LiveNotices {
public:
    static constexpr const char* kEvent = "security:notice";

    void attach(LiveRoutes& live);
    // For RestOptions::onNotice; must not outlive this object.
    std::function<void(const QString& account, const Json& notice)> sink();

private:
    QPointer<LiveRoutes> m_live;
};

} // namespace velkani::relay
