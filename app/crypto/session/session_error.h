#pragma once

// Failures of the session protocols (ratchet, session envelope, compact
// packing). Their texts are part of the interface: the session layer tells
// failures apart by the fixed codes they begin with ("pq_downgrade",
// "pq_ct_size", "pq_unavailable", "not a prekey message", "too many skipped
// messages", "message key gone", "wire pack: "). A text is a fixed phrase,
// at most followed by a length, a tag or a parameter-set number; never key
// material or content.

#include "app/crypto/primitives/crypto_error.h"

#include <string>

namespace velkani {

// A message whose key the receiving chain no longer has: opened before, or
// skipped so long ago that its kept key was evicted. Nothing opens it again.
inline constexpr char kMessageKeyGone[] = "message key gone";

// A ratchet or session step that the received data or the stored state does
// not allow.
class SessionError : public CryptoStateError {
public:
    explicit SessionError(const char* text) : CryptoStateError(text) { }
    // A fixed phrase followed by a number (a length or a parameter set).
    SessionError(const char* phrase, long long number) : CryptoStateError(withNumber(phrase, number).c_str()) { }

private:
    static std::string withNumber(const char* phrase, long long number) { return phrase + std::to_string(number); }
};

// Bytes that are not a valid compact packing.
class WirePackError : public CryptoFormatError {
public:
    explicit WirePackError(const char* text) : CryptoFormatError(text) { }
    WirePackError(const char* phrase, long long number) : CryptoFormatError((phrase + std::to_string(number)).c_str())
    {
    }
};

} // namespace velkani
