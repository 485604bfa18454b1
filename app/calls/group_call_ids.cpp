/*
 * Builds call ids from random bytes and join nonces from the clock plus such an id, and checks ids
 * by length and alphabet alone, without decoding them.
 */
#include "app/calls/group_call_ids.h"

#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/util/clock.h"

namespace velkani {
namespace {

bool isUrlChar(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

bool allUrlChars(QStringView text)
{
    for (const QChar c : text) {
        if (!isUrlChar(c))
            return false;
    }
    return true;
}

} // namespace

QString newGroupCallId()
{
    // 12 bytes are 96 bits, exactly 16 characters of 6 bits, the length isGroupCallId demands.
    const QByteArray bytes = randomBytes(12);
    return base64Url(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size()), Padding::Omit);
}

QString newJoinNonce()
{
    return QString::number(Clock::instance().nowMs()) + u'.' + newGroupCallId();
}

qint64 joinNonceMs(QStringView nonce)
{
    const qsizetype dot = nonce.indexOf(u'.');
    bool ok = false;
    // "1700.x" gives 1700; an empty text fails the conversion and gives -1.
    const qint64 ms = (dot < 0 ? nonce : nonce.left(dot)).toLongLong(&ok);
    return ok ? ms : -1;
}

bool isGroupCallId(QStringView text)
{
    return text.size() == 16 && allUrlChars(text);
}

bool isJoinNonce(QStringView text)
{
    const qsizetype dot = text.indexOf(u'.');
    // At least one and at most 18 digits, so the number fits a qint64.
    if (dot <= 0 || dot > 18 || !isGroupCallId(text.mid(dot + 1)))
        return false;
    for (const QChar c : text.left(dot)) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool isGroupCallGroupId(QStringView text)
{
    return !text.isEmpty() && text.size() <= 64 && allUrlChars(text);
}

} // namespace velkani
