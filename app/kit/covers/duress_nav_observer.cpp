/*
 * Keeps the route count at 0 or more and signals only when the derived depth changes: going from 0
 * routes to 1 stays silent.
 */
#include "app/kit/covers/duress_nav_observer.h"

#include <algorithm>

namespace velkani {

void DuressNavObserver::setCount(int count)
{
    const int before = routeDepth();
    m_count = std::max(count, 0);
    if (routeDepth() != before)
        Q_EMIT routeDepthChanged(routeDepth());
}

} // namespace velkani
