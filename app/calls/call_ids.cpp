/*
 * Makes, checks and shortens the ids of calls and answers, with isLowerHex as the shared test of
 * length and alphabet.
 */
#include "app/calls/call_ids.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/random.h"

namespace velkani {

namespace {

bool isLowerHex(const QString& text, qsizetype length)
{
    if (text.size() != length)
        return false;
    // Upper-case digits are refused, so one id has one spelling and plain string comparison is
    // enough.
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

} // namespace

QString newCallId()
{
    // Each byte gives two digits, so 8 bytes give the 16 that isCallId expects.
    return QString::fromLatin1(randomBytes(8).toHex());
}

QString newAnswerId()
{
    return newCallId().left(8);
}

bool isCallId(const QString& text)
{
    return isLowerHex(text, 16);
}

bool isAnswerId(const QString& text)
{
    return text.isEmpty() || isLowerHex(text, 8);
}

QString callCid(const QString& callId)
{
    const auto digest = sha256(bytesOf(callId.toUtf8()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest.data()), 8).toHex());
}

QString shortCallId(const QString& callId)
{
    return callId.left(8);
}

} // namespace velkani
