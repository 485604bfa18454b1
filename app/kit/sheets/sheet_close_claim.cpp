#include "app/kit/sheets/sheet_close_claim.h"

namespace velkani {

void SheetCloseClaim::claim(const QJSValue& handler)
{
    m_handler = handler;
    if (!m_claimed) {
        m_claimed = true;
        Q_EMIT claimedChanged();
    }
}

bool SheetCloseClaim::runHandler()
{
    if (!m_handler.isCallable())
        return false;
    // A copy: the handler may close the frame and with it this claim.
    QJSValue handler = m_handler;
    handler.call();
    return true;
}

} // namespace velkani
