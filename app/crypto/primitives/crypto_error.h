#pragma once

// The failures of the cryptography layer. Every what() text is a fixed
// literal chosen at the throw site; none carries key material, plaintext or
// other user data. Callers tell failures apart by type and, where the
// protocol fixes them, by the exact text.

#include <stdexcept>

namespace velkani {

class CryptoError : public std::runtime_error {
public:
    // `text` must be a string literal: the message is part of the interface
    // and never built from data.
    explicit CryptoError(const char* text) : std::runtime_error(text) { }
};

// A caller passed values outside what the operation accepts.
class CryptoArgumentError : public CryptoError {
public:
    using CryptoError::CryptoError;
};

// Input shorter or larger than the operation can index.
class CryptoRangeError : public CryptoError {
public:
    using CryptoError::CryptoError;
};

// Text or bytes that do not parse as the expected encoding.
class CryptoFormatError : public CryptoError {
public:
    using CryptoError::CryptoError;
};

// An operation reached a state its inputs make impossible to continue from.
class CryptoStateError : public CryptoError {
public:
    using CryptoError::CryptoError;
};

// Authenticated decryption or a signature check failed.
class CryptoAuthError : public CryptoError {
public:
    using CryptoError::CryptoError;
};

// The crypto library (OpenSSL, libargon2) reported a failure.
class CryptoBackendError : public CryptoError {
public:
    using CryptoError::CryptoError;
};

} // namespace velkani
