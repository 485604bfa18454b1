/*
 * Checks a received payload against its own franking stamp by rebuilding the bytes the sender
 * committed to and computing the tag again. It covers only "k" and "t"; the binding members "b"
 * and "s" are not looked at.
 */
#include "app/state/wire/frank_check.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/constant_time.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/encoding.h"
#include "app/models/json_read.h"
#include "app/state/wire/wire_json.h"

namespace velkani {

QByteArray unstampedBytes(const Json& payload)
{
    // Works on a copy, so the caller's payload keeps its stamp.
    Json copy = payload;
    copy.erase("v");
    copy.erase("fr");
    return encodeWire(copy);
}

bool frankTagMatches(const Json& payload)
{
    const Json* fr = jsonread::member(payload, "fr");
    if (!fr)
        return false;
    const auto k = jsonread::text(jsonread::member(*fr, "k"));
    const auto t = jsonread::text(jsonread::member(*fr, "t"));
    if (!k || !t)
        return false;
    const auto key = fromBase64(*k);
    const auto tag = fromBase64(*t);
    if (!key || !tag)
        return false;
    const auto expected = hmacSha256(bytesOf(*key), bytesOf(unstampedBytes(payload)));
    return constantTimeEqual(ByteView(expected), bytesOf(*tag));
}

} // namespace velkani
