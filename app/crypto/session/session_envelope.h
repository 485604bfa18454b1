#pragma once

// The session envelope: the text a ratchet message travels in, the standard
// base64 of the UTF-8 of one compact JSON object. "msg" envelopes carry
// {"t", ["sdev",] "msg"}; the first envelope of a session is a "pkm"
// envelope that adds what the responder needs to compute the same secret:
// {"t", "ik", "ek", "spk", "otk", ["dspk",] ["pqct",] ["sdev",] "msg"}.

#include "app/util/json.h"

#include <QString>

namespace velkani {

class SessionEnvelope {
public:
    static QString encode(const Json& envelope);
    // Base64, strict UTF-8 and JSON, and the result must be an object;
    // anything else fails with a format error.
    static Json decode(const QString& text);
};

} // namespace velkani
