#pragma once

#include "tests/crypto/session/session_test_util.h"

namespace velkani::test {

// Including this runs the test program over the real post-quantum library.
inline const bool kRealPq = usePqLibrary(VELKANI_PQ_TEST_LIBRARY);

} // namespace velkani::test
