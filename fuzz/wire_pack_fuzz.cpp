// The compact packing: unpacking arbitrary bytes fails cleanly, and packing
// the bytes as a text always unpacks to exactly that text.

#include "app/crypto/session/session_error.h"
#include "app/crypto/session/wire_pack.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace velkani;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const QString text = WirePack::unpack(bytes);
        if (WirePack::unpack(WirePack::pack(text)) != text)
            std::abort();
    } catch (const WirePackError&) {
    }
    const QString text = QString::fromUtf8(bytes);
    if (WirePack::unpack(WirePack::pack(text)) != QString::fromUtf8(text.toUtf8()))
        std::abort();
    return 0;
}
