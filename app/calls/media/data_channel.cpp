/*
 * Maps each data channel state to a fixed text through a switch without a default label.
 */
#include "app/calls/media/data_channel.h"

using namespace Qt::StringLiterals;

namespace velkani {

QString dataChannelStateName(DataChannelState state)
{
    switch (state) {
    case DataChannelState::connecting:
        return u"Connecting"_s;
    case DataChannelState::open:
        return u"Open"_s;
    case DataChannelState::closing:
        return u"Closing"_s;
    case DataChannelState::closed:
        return u"Closed"_s;
    }
    // Reached only by a value outside the enumerators.
    return u"Closed"_s;
}

} // namespace velkani
