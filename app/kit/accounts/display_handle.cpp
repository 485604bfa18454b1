/*
 * Capitalises a leading "velkani:" for display, so "velkani:ab" becomes "Velkani:ab"; the match is
 * case-sensitive.
 */
#include "app/kit/accounts/display_handle.h"

namespace velkani {

QString displayHandle(const QString& handle)
{
    static const QString stored = QStringLiteral("velkani:");
    if (!handle.startsWith(stored))
        return handle;
    return QStringLiteral("Velkani:") + handle.mid(stored.size());
}

} // namespace velkani
