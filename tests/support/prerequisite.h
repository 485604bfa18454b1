#pragma once

// What a test does when something outside the build is missing (an oracle's
// packages, the session bus and its Secret Service, the shared vector
// folder): it skips on a developer's machine, and fails when the run
// requires every prerequisite (VELKANI_REQUIRE_ALL=1, set by
// `scripts/test --ci`), so a missing prerequisite never turns CI green.

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <string>

namespace velkani::test {

inline bool prerequisitesRequired()
{
    return qEnvironmentVariable("VELKANI_REQUIRE_ALL") == u"1";
}

} // namespace velkani::test

// Ends the current test (or fixture SetUp) with a skip, or with a failure
// when prerequisites are required. `reason` says what is missing.
#define VELKANI_SKIP_OR_FAIL(reason)                                                                                   \
    do {                                                                                                               \
        const std::string velkaniMissing_ = (reason);                                                                  \
        if (::velkani::test::prerequisitesRequired())                                                                  \
            GTEST_FAIL() << "required prerequisite missing (VELKANI_REQUIRE_ALL=1): " << velkaniMissing_;              \
        else                                                                                                           \
            GTEST_SKIP() << velkaniMissing_;                                                                           \
    } while (false)

// Ends the current test with a skip when this processor lacks an instruction
// set the test runs. No setup can provide one, so such a skip is allowed in
// every run; the test script still names it. `feature` names the set.
#define VELKANI_SKIP_WITHOUT_PROCESSOR_FEATURE(feature) GTEST_SKIP() << "processor: no " << (feature)
