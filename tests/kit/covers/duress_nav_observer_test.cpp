/*
 * Checks how navigation events become a route depth that leaves out the first screen. The observer
 * follows pushes, pops, removals and replacements, or takes a whole stack depth at once.
 */
#include "app/kit/covers/duress_nav_observer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velkani;

TEST(DuressNavObserver, depth_counts_routes_above_the_first_and_never_goes_negative)
{
    DuressNavObserver nav;
    QSignalSpy changes(&nav, &DuressNavObserver::routeDepthChanged);
    nav.pushed(); // the home screen
    nav.pushed();
    EXPECT_EQ(nav.routeDepth(), 1);
    nav.replaced();
    EXPECT_EQ(nav.routeDepth(), 1);
    nav.popped();
    nav.popped();
    EXPECT_EQ(nav.routeDepth(), 0);
    nav.popped();
    nav.removed();
    EXPECT_EQ(nav.routeDepth(), 0);

    // The extra pops left the count at 0, not below.
    nav.pushed();
    nav.pushed();
    nav.pushed();
    EXPECT_EQ(nav.routeDepth(), 2);
    nav.removed();
    EXPECT_EQ(nav.routeDepth(), 1);
    // The pops at 0 and the replacement add no signal.
    EXPECT_EQ(changes.count(), 5); // 1, 0, 1, 2, 1: only real changes
}

TEST(DuressNavObserver, a_stack_depth_sets_the_count)
{
    DuressNavObserver nav;
    nav.setStackDepth(3);
    EXPECT_EQ(nav.routeDepth(), 2);
    nav.setStackDepth(1);
    EXPECT_EQ(nav.routeDepth(), 0);
    // A negative depth counts as an empty stack: the first push is then the home screen and the
    // second gives 1.
    nav.setStackDepth(-2);
    nav.pushed();
    nav.pushed();
    EXPECT_EQ(nav.routeDepth(), 1);
}
