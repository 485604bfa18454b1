#pragma once

// Lost-device reports as the local relay keeps them in the account's
// document under "lost": {"by": the reporting device, "erase_at", "devices":
// the reported ones, "proof": the owner's proof when the report carried
// one}. The relay cannot check the proof (it holds only the verifier); it
// keeps it for the reported devices, which check it themselves, and it may
// be handed out again (a replay only repeats the same owner's report). A new
// report goes live to the reported devices as a "lost:flag" frame.

#include "app/util/json.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace velkani::relay {

class LiveRoutes;

// Records a report by `byDevice` against every other device of the account;
// answers the report.
Json recordLostReport(Json& account, const QString& byDevice, const QString& proof, const QString& eraseAt);
// The flag a reported device acts on: {"targets", "proof", "by", "erase_at"}.
Json lostFlagOf(const Json& report);
// GET "/api/lost/check/<device>": {} unless a report names the device, else
// {"flag": the flag, "pending": {"erase_at"}}.
Json lostCheckAnswer(const Json& account, const QString& device);

// Hands new reports to the live routes once they exist (the REST routes,
// which take reports, are registered first).
class LiveLostFlags {
public:
    static constexpr const char* kEvent = "lost:flag";

    void attach(LiveRoutes& live);
    // For RestOptions::onLostReport; must not outlive this object.
    std::function<void(const QString& account, const Json& report)> sink();

private:
    QPointer<LiveRoutes> m_live;
};

} // namespace velkani::relay
