#pragma once

// The presence exchange with one contact: the user's own presence told to
// it, the contact's asked of the relay and of the contact itself with a
// "presq" (at most once a minute, never of a contact whose "pres" carries
// no time, never of the official account), and the contact's "presq"
// answered (at most every 20 s, only while the app is on screen). Nothing
// goes to a contact the user does not share the online state with, so a
// blocked account gets no "pres", no "presq" and no answer. Main thread
// only.

#include <QString>

#include <map>

namespace velkani {

struct ContactsHooks;
class PeerPresence;
class PresenceOut;
class PresencePolicy;

class OpenChatPresence {
public:
    static constexpr qint64 kAskSpacingMs = 60'000;
    static constexpr qint64 kAnswerSpacingMs = 20'000;

    // Everything handed in outlives the exchange.
    OpenChatPresence(
        const ContactsHooks& hooks, PresenceOut& out, const PresencePolicy& policy, const PeerPresence& peers)
        : m_hooks(hooks), m_out(out), m_policy(policy), m_peers(peers)
    {
    }

    // Tells the contact the user is online, asks the relay unless the
    // contact speaks for itself, and asks the contact.
    void refresh(const QString& account);
    // Online as the presence settings allow; offline only while the app is
    // not on screen, and only to a contact that was told online.
    void announce(const QString& account, bool online);
    void ask(const QString& account);
    void answer(const QString& account);
    void clear();

private:
    const ContactsHooks& m_hooks;
    PresenceOut& m_out;
    const PresencePolicy& m_policy;
    const PeerPresence& m_peers;
    std::map<QString, qint64> m_askedAt;
    std::map<QString, qint64> m_answeredAt;
};

} // namespace velkani
