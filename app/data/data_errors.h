#pragma once

// The failures of the local storage layer. Every what() text is a fixed
// literal chosen at the throw site; none carries a key, a value or other user
// data. Callers tell failures apart by type.

#include <stdexcept>

namespace velkani {

class DataError : public std::runtime_error {
public:
    // `text` must be a string literal: the message never carries data.
    explicit DataError(const char* text) : std::runtime_error(text) { }
};

// The platform's secure storage answered an operation with an error.
class SecureStoreError : public DataError {
public:
    using DataError::DataError;
};

// There is no secure storage to talk to (no Secret Service on the session
// bus, no session bus at all). Nothing written can outlive the process.
class SecureStoreUnavailable : public SecureStoreError {
public:
    using SecureStoreError::SecureStoreError;
};

// A stored value that does not have the form its key requires.
class DataFormatError : public DataError {
public:
    using DataError::DataError;
};

} // namespace velkani
