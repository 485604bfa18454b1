/*
 * Carries bytes across a native call: inputs are copied in from a QByteArray, outputs are written
 * through data() and copied out by toByteArray().
 */
#pragma once

// A zero-filled native buffer of one call's exact size, wiped and released
// when the call returns or fails.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <vector>

namespace velkani {

class NativeBuffer {
public:
    explicit NativeBuffer(std::size_t size) : m_bytes(size, 0) { }
    explicit NativeBuffer(const QByteArray& input) : m_bytes(static_cast<std::size_t>(input.size()))
    {
        // An empty vector may have a null data(), which memcpy must not be given even for zero
        // bytes.
        if (!input.isEmpty())
            std::memcpy(m_bytes.data(), input.constData(), m_bytes.size());
    }
    ~NativeBuffer() { secureZero(m_bytes.data(), m_bytes.size()); }
    NativeBuffer(const NativeBuffer&) = delete;
    NativeBuffer& operator=(const NativeBuffer&) = delete;

    std::uint8_t* data() noexcept { return m_bytes.data(); }
    std::size_t size() const noexcept { return m_bytes.size(); }
    // length must not exceed size(). The returned copy is outside the destructor's wipe.
    QByteArray toByteArray(std::size_t length) const
    {
        return QByteArray(reinterpret_cast<const char*>(m_bytes.data()), static_cast<qsizetype>(length));
    }
    QByteArray toByteArray() const { return toByteArray(m_bytes.size()); }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace velkani
