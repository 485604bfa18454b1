/*
 * Maps each presence request to one call on the app's state or its contacts, and answers {"ok":
 * true} except for the read, which returns what would be shown of the contact.
 */
#include "tests/e2e/peer_presence_ops.h"

#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"
#include "tests/e2e/peer_json.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

bool PeerPresenceOps::handles(const std::string& op)
{
    return op == "presenceRefresh" || op == "presencePolicy" || op == "presencePause" || op == "presence";
}

Json PeerPresenceOps::answer(const Json& request)
{
    if (!m_state)
        return failure(u"no state"_s);
    const std::string op = request.value("op", "");
    const QString with = qstr(request.value("with", ""));
    if (op == "presenceRefresh") {
        m_state->refreshAllPresence();
    } else if (op == "presencePolicy") {
        // A request without "bits" sets the policy to 0.
        m_state->contacts().setPresencePolicy(with, request.value("bits", 0));
    } else if (op == "presencePause") {
        m_state->onAppPaused();
    } else {
        const std::optional<PresenceInfo> shown = m_state->contacts().presenceFor(with);
        // No presence to show is an answer of its own, apart from a contact shown as offline; a
        // missing last-seen time becomes null below.
        if (!shown)
            return Json { { "shown", false } };
        return Json { { "shown", true }, { "online", shown->online },
            { "lastSeen", shown->lastSeen ? Json(*shown->lastSeen) : Json() } };
    }
    return Json { { "ok", true } };
}

} // namespace velkani::test
