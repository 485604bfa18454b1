/*
 * Turns bytes into lower-case hex text and back, so that tests can write and compare byte values
 * as strings.
 */
#pragma once

// Small helpers shared by the post-quantum tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velkani::pq::test {

inline std::string hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string hex(const std::vector<uint8_t>& v)
{
    return hex(v.data(), v.size());
}

inline std::vector<uint8_t> unhex(const std::string& s)
{
    std::vector<uint8_t> out;
    out.reserve(s.size() / 2);
    // Setting bit 0x20 folds upper case into lower, so 'A' and 'a' both give 10. Expects hex
    // digits.
    auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    // An odd last digit is left out: "abc" gives the single byte 0xab.
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<uint8_t>(nib(s[i]) << 4 | nib(s[i + 1])));
    return out;
}

} // namespace velkani::pq::test
