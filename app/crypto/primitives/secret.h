#pragma once

// Fixed-size secret bytes that are wiped when they go out of scope. A Secret
// cannot be copied by accident: duplicates are made with clone(), and a moved
// from Secret is left zeroed.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velkani {

// Overwrites the bytes in a way the optimiser keeps.
void secureZero(void* data, std::size_t size) noexcept;

using ByteView = std::span<const std::uint8_t>;
using PublicKey32 = std::array<std::uint8_t, 32>;
using Signature64 = std::array<std::uint8_t, 64>;

template <std::size_t N> class Secret {
public:
    Secret() noexcept { m_bytes.fill(0); }
    explicit Secret(std::span<const std::uint8_t, N> bytes) noexcept
    {
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin());
    }
    ~Secret() { secureZero(m_bytes.data(), N); }

    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept : m_bytes(other.m_bytes) { secureZero(other.m_bytes.data(), N); }
    Secret& operator=(Secret&& other) noexcept
    {
        if (this != &other) {
            m_bytes = other.m_bytes;
            secureZero(other.m_bytes.data(), N);
        }
        return *this;
    }

    Secret clone() const noexcept { return Secret(bytes()); }

    static constexpr std::size_t size() noexcept { return N; }
    const std::uint8_t* data() const noexcept { return m_bytes.data(); }
    std::uint8_t* data() noexcept { return m_bytes.data(); }
    std::span<const std::uint8_t, N> bytes() const noexcept { return std::span<const std::uint8_t, N>(m_bytes); }
    std::span<std::uint8_t, N> mutableBytes() noexcept { return std::span<std::uint8_t, N>(m_bytes); }

private:
    std::array<std::uint8_t, N> m_bytes;
};

} // namespace velkani
