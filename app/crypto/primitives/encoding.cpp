#include "app/crypto/primitives/encoding.h"

#include "app/crypto/primitives/bytes.h"

namespace velkani {
namespace {

std::optional<QByteArray> decode(QStringView text, QByteArray::Base64Options alphabet)
{
    // Only the alphabet's own characters and trailing "=" are accepted; Qt's
    // decoder in abort mode enforces that, and restoring the padding first
    // makes unpadded input acceptable in the same strict mode.
    QByteArray ascii;
    ascii.reserve(text.size() + 2);
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return std::nullopt;
        ascii.append(static_cast<char>(c.unicode()));
    }
    if (ascii.size() % 4 == 1)
        return std::nullopt;
    while (ascii.size() % 4 != 0)
        ascii.append('=');
    auto result = QByteArray::fromBase64Encoding(ascii, alphabet | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::move(result.decoded);
}

} // namespace

QString base64(ByteView bytes)
{
    return QString::fromLatin1(toByteArray(bytes).toBase64(QByteArray::Base64Encoding));
}

QString base64Url(ByteView bytes, Padding padding)
{
    QByteArray::Base64Options options = QByteArray::Base64UrlEncoding;
    if (padding == Padding::Omit)
        options |= QByteArray::OmitTrailingEquals;
    return QString::fromLatin1(toByteArray(bytes).toBase64(options));
}

QString hexLower(ByteView bytes)
{
    return QString::fromLatin1(toByteArray(bytes).toHex());
}

std::optional<QByteArray> fromBase64(QStringView text)
{
    return decode(text, QByteArray::Base64Encoding);
}

std::optional<QByteArray> fromBase64Url(QStringView text)
{
    return decode(text, QByteArray::Base64UrlEncoding);
}

} // namespace velkani
