// Platform-channel messages from arbitrary bytes: a value, a method call and
// a result envelope. Decoding fails only with CodecError, and whatever
// decodes encodes to bytes that decode to the same thing again (compared as
// their encoding, so NaNs compare equal and a repeated map key, kept once,
// is no difference).

#include "channels/standard_codec.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace velkani::channels;

bool sameResult(const MethodResult& a, const MethodResult& b)
{
    return encodeResult(a) == encodeResult(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QByteArray encoded = encodeValue(decodeValue(bytes));
        if (encodeValue(decodeValue(encoded)) != encoded)
            std::abort();
    } catch (const CodecError&) {
    }
    try {
        const MethodCall call = decodeMethodCall(bytes);
        const QByteArray encoded = encodeMethodCall(call);
        const MethodCall again = decodeMethodCall(encoded);
        if (again.method != call.method || encodeMethodCall(again) != encoded)
            std::abort();
    } catch (const CodecError&) {
    }
    try {
        const MethodResult result = decodeResult(bytes);
        const MethodResult again = decodeResult(encodeResult(result));
        if (again.kind != result.kind || !sameResult(again, result))
            std::abort();
    } catch (const CodecError&) {
    }
    return 0;
}
