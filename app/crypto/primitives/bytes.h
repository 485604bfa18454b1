#pragma once

// Conversions between Qt byte arrays and the byte spans of the crypto API.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>

namespace velkani {

inline ByteView bytesOf(const QByteArray& bytes) noexcept
{
    return { reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()) };
}

inline QByteArray toByteArray(ByteView bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The UTF-8 bytes of a text, the form every label and text input is hashed in.
inline QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

// Wipes a variable-length buffer that held secret bytes.
inline void wipe(QByteArray& bytes) noexcept
{
    // A buffer shared with another holder is theirs too; only drop our reference.
    if (bytes.isDetached())
        secureZero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

} // namespace velkani
