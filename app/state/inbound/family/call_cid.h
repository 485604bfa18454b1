#pragma once

// The short id of a call: the first 8 bytes of SHA-256 of the call id text,
// as 16 lower-case hex digits.

#include <QCryptographicHash>
#include <QString>

namespace velkani {

inline QString callCid(const QString& cid)
{
    return QString::fromLatin1(QCryptographicHash::hash(cid.toUtf8(), QCryptographicHash::Sha256).left(8).toHex());
}

} // namespace velkani
