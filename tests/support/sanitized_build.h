#pragma once

// What a build with AddressSanitizer and UndefinedBehaviorSanitizer changes
// in the figures tests bound: every program of such a build carries shadow
// memory and checks every access, so it is larger and slower by design.

#include <chrono>

namespace velkani::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;
#else
inline constexpr bool kAddressSanitized = false;
#endif

// What a sanitized program adds to a start of the ordinary build: loading
// and setting up the instrumented libraries, and the leak check at its exit.
// Measured on a later launch of the host, from its start to its exit after
// handing its link over: 120 ms in the ordinary build; sanitized 1.0 to
// 1.5 s alone, and up to 2.9 s with a sanitized build on the same cores.
inline constexpr std::chrono::milliseconds kSanitizedStartAllowance { kAddressSanitized ? 3000 : 0 };

// A bound on a span that starts a program: `ordinary` in the ordinary build.
constexpr std::chrono::milliseconds programStartBound(std::chrono::milliseconds ordinary)
{
    return ordinary + kSanitizedStartAllowance;
}

} // namespace velkani::test
