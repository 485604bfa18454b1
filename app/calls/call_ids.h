#pragma once

// Call ids, answer ids and the ring key of a one-to-one call.

#include <QString>

namespace velkani {

// 16 lower-case hexadecimal digits from the secure random source.
QString newCallId();
// An answer id: the first 8 digits of a fresh call id.
QString newAnswerId();

// Exactly 16 lower-case hexadecimal digits.
bool isCallId(const QString& text);
// Empty, or exactly 8 lower-case hexadecimal digits.
bool isAnswerId(const QString& text);

// The ring key: the first 8 bytes of SHA-256 over the call id's UTF-8 bytes,
// as 16 lower-case hexadecimal digits.
QString callCid(const QString& callId);

// A call id as log data carries it: its first 8 characters.
QString shortCallId(const QString& callId);

} // namespace velkani
