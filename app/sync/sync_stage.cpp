/*
 * Maps each sync stage to the fixed lowercase word that stands for it in events.
 */
#include "app/sync/sync_stage.h"

using namespace Qt::StringLiterals;

namespace velkani {

QString syncStageName(SyncStage stage)
{
    switch (stage) {
    case SyncStage::waiting:
        return u"waiting"_s;
    case SyncStage::connecting:
        return u"connecting"_s;
    case SyncStage::exchanging:
        return u"exchanging"_s;
    case SyncStage::preparing:
        return u"preparing"_s;
    case SyncStage::sending:
        return u"sending"_s;
    case SyncStage::receiving:
        return u"receiving"_s;
    case SyncStage::importing:
        return u"importing"_s;
    case SyncStage::done:
        return u"done"_s;
    }
    // The switch has no default, so this is reached only by a value outside the enumeration, which
    // yields a null string.
    return {};
}

} // namespace velkani
