#pragma once

// The round over every chat's presence that the chat list runs every 20 s:
// the relay is asked about the contacts whose rows were on screen in the
// last three minutes (each also asked with a "presq"), or, with none on
// screen, about the first 20 contacts of the list; the relay's private mode
// is brought up to date, the presence settings reach the user's other
// devices once per run, and a summary is logged at most once a minute.
// Only while the app is on screen. Main thread only.

#include <QSet>
#include <QString>
#include <QStringList>

namespace velkani {

struct ContactsHooks;
class OpenChatPresence;
class PeerPresence;
class PresencePolicy;

class PresencePoll {
public:
    static constexpr int kListedWithoutRows = 20;
    static constexpr qint64 kLogSpacingMs = 60'000;

    // Everything handed in outlives the round.
    PresencePoll(const ContactsHooks& hooks, PresencePolicy& policy, PeerPresence& peers, OpenChatPresence& exchange)
        : m_hooks(hooks), m_policy(policy), m_peers(peers), m_exchange(exchange)
    {
    }

    void refreshAll();
    void clear();

private:
    QStringList queryList(const QSet<QString>& shown) const;
    void logSoon(qsizetype listed);

    const ContactsHooks& m_hooks;
    PresencePolicy& m_policy;
    PeerPresence& m_peers;
    OpenChatPresence& m_exchange;
    bool m_settingsSynced = false;
    qint64 m_asked = 0;
    qint64 m_answered = 0;
    qint64 m_online = 0;
    qint64 m_loggedAt = 0;
};

} // namespace velkani
