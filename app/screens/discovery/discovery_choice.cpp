/*
 * Turns the two discovery number slots into list rows and chosen numbers back into slots, working
 * on its arguments alone and saving nothing.
 */
#include "app/screens/discovery/discovery_choice.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

QList<FindableOption> DiscoveryChoice::options(const Slots& slots)
{
    QList<FindableOption> out;
    for (const std::optional<QString>& number : slots) {
        // An empty string counts as an unfilled slot.
        if (!number || number->isEmpty())
            continue;
        const QString id = u"saved:"_s + *number;
        if (std::ranges::any_of(out, [&](const FindableOption& o) { return o.id == id; }))
            continue;
        out.append({ .id = id, .title = u"Findable now"_s, .number = number, .reason = {}, .slot = {} });
    }
    return out;
}

DiscoveryChoice::Slots DiscoveryChoice::slotsFor(const Slots& current, const QList<QString>& chosen)
{
    // With current {A, B} and chosen {B, C}, B keeps the second slot in the first pass while C
    // waits in `pending`, then C takes the first, giving {C, B}. A single pass could hand a kept
    // number's slot to a newcomer.
    Slots result;
    QList<QString> pending;
    for (const QString& number : chosen.mid(0, 2)) {
        bool kept = false;
        for (size_t slot = 0; slot < result.size() && !kept; ++slot) {
            if (current[slot] == number && !result[slot]) {
                result[slot] = number;
                kept = true;
            }
        }
        if (!kept)
            pending.append(number);
    }
    for (const QString& number : pending) {
        const auto empty = std::ranges::find_if(result, [](const auto& slot) { return !slot; });
        if (empty == result.end())
            break;
        *empty = number;
    }
    return result;
}

} // namespace velkani
