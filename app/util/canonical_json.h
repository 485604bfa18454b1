#pragma once

// The canonical text of a JSON value: the bytes signed group metadata is
// signed over, so writer and reader must produce them alike. No white
// space; object keys sorted by their UTF-16 code units; texts with only the
// escapes JSON needs (", \, \b \t \n \f \r, \u00xx below U+0020) and a lone
// UTF-16 surrogate as \uxxxx, everything else as it is; integers in decimal;
// a real as the shortest text that reads back, ".0" kept when integral.
//
// Texts are read as generalised UTF-8: a surrogate encoded on its own (three
// bytes ED A0..BF xx) stands for that code unit, and two such units that
// pair are one character.

#include "app/util/json.h"

#include <QByteArray>

#include <stdexcept>

namespace velkani {

// A value without a canonical form: bytes that are no generalised UTF-8, a
// real that is not finite, binary data.
class CanonicalJsonError : public std::invalid_argument {
public:
    CanonicalJsonError() : std::invalid_argument("value has no canonical JSON form") { }
};

QByteArray canonicalJson(const Json& value);

} // namespace velkani
