#pragma once

#include "tests/crypto/session/session_test_util.h"
#include "tests/support/built_files.h"

namespace velkani::test {

// Including this runs the test program over the real post-quantum library.
inline const bool kRealPq = usePqLibrary(velkani::test::pqLibrary().constData());

} // namespace velkani::test
