#pragma once

// What the user shows one contact of their presence: the presence sheet's
// two switch rows and the one-line summary of the contact's page, from the
// two general privacy settings and the contact's policy bits. Texts are
// English.

#include <QString>

namespace velkani {

class AppState;

struct PresenceChoice {
    bool onlineValue = false;
    bool onlineEnabled = false;
    QString onlineSubtitle;
    bool lastSeenValue = false;
    bool lastSeenEnabled = false;
    QString lastSeenSubtitle;
    QString summary;

    // `lastSeenHidden` is set whenever either bit is (hiding the online
    // status hides the last seen too).
    static PresenceChoice of(bool shareOnline, bool shareLastSeen, bool onlineHidden, bool lastSeenHidden);

    bool operator==(const PresenceChoice&) const = default;
};

PresenceChoice presenceChoice(const AppState& state, const QString& accountId);
// Hidden, online and last seen, or online alone; hidden also from a
// blocked account or a pending request.
QString presenceSummary(const AppState& state, const QString& accountId);

} // namespace velkani
