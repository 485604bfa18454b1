#include "app/screens/contact/presence_summary.h"

#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

QString presenceSummary(const AppState& state, const QString& accountId)
{
    // Hiding the online status hides the last seen too.
    if (!state.contacts().sharesOnlineWith(accountId))
        return u"Hidden from this :Handle"_s;
    if (state.contacts().sharesLastSeenWith(accountId))
        return u"Online and last seen shown"_s;
    return u"Online shown · last seen hidden"_s;
}

} // namespace velkani
