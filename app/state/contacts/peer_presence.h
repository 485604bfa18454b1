#pragma once

// What this device knows of its contacts' presence, from their own "pres"
// controls and from the relay's answers, and when each contact's presence
// was last on screen. A contact's own word outranks the relay's: once it
// said offline with a time, the relay's "online" does not bring it back.
// What a screen reads follows the user's own sharing: nothing for a contact
// the user hides the online state from, no last-seen time for one the user
// hides it from; requests show nothing. Main thread only.

#include "app/models/presence_info.h"
#include "app/state/contacts/remembered_last_seen.h"
#include "app/util/json.h"

#include <QSet>
#include <QString>

#include <map>
#include <optional>

namespace velkani {

struct ContactsHooks;
class PresencePolicy;

class PeerPresence {
public:
    // An online state older than this reads as offline, and an online
    // "pres" older than this is not applied.
    static constexpr qint64 kStaleOnlineMs = 100'000;
    // A row counts as shown for this long.
    static constexpr qint64 kShownMs = 180'000;

    // What the relay's answers since the last poll log held.
    struct Answers {
        int answered = 0;
        int online = 0;
    };

    // The hooks and the policy outlive the presence.
    PeerPresence(const ContactsHooks& hooks, const PresencePolicy& policy);

    // A contact's "pres", with the relay's time of its envelope.
    void applyPres(const QString& account, const Json& data, std::optional<qint64> relayAtMs);
    // A relay answer {"account_id", "online"}; "online" null is a private account.
    void applyRelay(const Json& data);
    std::optional<PresenceInfo> presenceFor(const std::optional<QString>& account) const;

    // Records the clock's time as the moment the contact's presence was shown.
    void rowShown(const std::optional<QString>& account);
    std::optional<qint64> shownAt(const QString& account) const;
    // The contacts shown within kShownMs; older rows are forgotten.
    QSet<QString> recentlyShown();

    // A "pres" arrived from the contact: the relay need not be asked.
    bool isDirect(const QString& account) const { return m_direct.contains(account); }
    // Its latest "pres" carried no time: it is not asked with "presq".
    bool isSilent(const QString& account) const { return m_silent.contains(account); }
    Answers takeAnswers();

    // The remembered last-seen times from the store, as offline entries.
    void loadRemembered(const std::optional<QString>& saved);
    void flushRemembered() { m_remembered.flush(); }
    const RememberedLastSeen& remembered() const { return m_remembered; }
    // Forgets every contact (the identity is gone).
    void clear();

private:
    void forgetLastSeen(const QString& account);

    const ContactsHooks& m_hooks;
    const PresencePolicy& m_policy;
    std::map<QString, PresenceInfo> m_shown;
    QSet<QString> m_direct;
    // When the contact was last known online (or went offline, by its own word).
    std::map<QString, qint64> m_onlineAt;
    QSet<QString> m_timed;
    QSet<QString> m_silent;
    // The time of the last "pres" applied.
    std::map<QString, qint64> m_presAt;
    QSet<QString> m_saidOffline;
    // Contacts that share their last-seen time with the user.
    QSet<QString> m_lastSeenSharers;
    RememberedLastSeen m_remembered;
    std::map<QString, qint64> m_shownAt;
    Answers m_answers;
};

} // namespace velkani
