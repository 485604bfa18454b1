/*
 * Picks the wording by taps first, then spots, so singular and plural agree; a single tap can only
 * be on one spot, so spots is ignored there.
 */
#include "app/kit/covers/duress_recording_pill.h"

namespace velkani {

QString duressPillCounter(int taps, int spots)
{
    if (taps <= 0)
        return QStringLiteral("Recording — tap your pattern");
    if (taps == 1)
        return QStringLiteral("1 tap on 1 spot");
    if (spots == 1)
        return QStringLiteral("%1 taps on 1 spot").arg(taps);
    return QStringLiteral("%1 taps on %2 spots").arg(taps).arg(spots);
}

} // namespace velkani
