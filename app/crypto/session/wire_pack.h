#pragma once

// The compact binary packing of a text, usually a JSON text that holds more
// JSON texts and base64 fields: nested objects become binary maps, base64
// texts their raw bytes, numbers variable-length integers or 8-byte floats.
// unpack(pack(t)) is exactly t for every text t.

#include <QByteArray>
#include <QString>

namespace velkani {

class WirePack {
public:
    // Never throws: whenever the tagged form would not give back exactly
    // `text`, the plain form (version, tag 1, length, UTF-8) is returned.
    static QByteArray pack(const QString& text);

    // Fails with WirePackError ("wire pack: unknown version", "... truncated",
    // "... tag N", "... not a string", "... trailing bytes", "... varint",
    // "... object expected", "... too deep") on input that is not a packing.
    static QString unpack(const QByteArray& bytes);
};

} // namespace velkani
