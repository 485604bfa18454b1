#pragma once

// Call ids and join nonces of group calls, and the checks every id from
// another member passes before it names a known call, a leg or a file.

#include <QString>
#include <QStringView>

namespace velkani {

// 12 bytes from the secure random source as unpadded base64url (16 characters).
QString newGroupCallId();
// One entry of one device into a call: now in ms, ".", and a value made
// like a call id.
QString newJoinNonce();
// The integer before the first "." (the whole text without one), or -1
// when that is not an integer.
qint64 joinNonceMs(QStringView nonce);

// Exactly 16 base64url characters.
bool isGroupCallId(QStringView text);
// Digits, ".", and 16 base64url characters.
bool isJoinNonce(QStringView text);
// 1 to 64 of A-Z, a-z, 0-9, "_" and "-", the form of every group id.
bool isGroupCallGroupId(QStringView text);

} // namespace velkani
