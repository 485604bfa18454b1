#pragma once

// The failures of the message database layer. Texts are fixed, or built only
// from step numbers, result codes, schema versions and SQLite's own messages
// (which name tables and columns but never a bound value); none carries a
// key or row data.

#include "app/data/data_errors.h"

#include <string>

namespace velkani {

// SQLite answered a statement or an open with an error.
class DatabaseError : public DataError {
public:
    DatabaseError(int code, const std::string& message) : DataError(message.c_str()), m_code(code) { }
    // The SQLite result code.
    int code() const { return m_code; }

private:
    int m_code;
};

// The database could not be keyed with the cipher: a refused passphrase, a
// failed keying statement, no cipher library, or a file left unencrypted.
// what() is "StoreCipherUnavailable: " followed by message().
class StoreCipherUnavailable : public DataError {
public:
    explicit StoreCipherUnavailable(const std::string& message)
        : DataError(("StoreCipherUnavailable: " + message).c_str()), m_message(message)
    {
    }
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

// The file's schema is newer than this build understands.
// what() is "SchemaFromFuture: v" followed by the version.
class SchemaFromFuture : public DataError {
public:
    explicit SchemaFromFuture(int version)
        : DataError(("SchemaFromFuture: v" + std::to_string(version)).c_str()), m_version(version)
    {
    }
    int version() const { return m_version; }

private:
    int m_version;
};

// The platform does not name an application-support folder.
class AppSupportUnavailable : public DataError {
public:
    AppSupportUnavailable() : DataError("application support folder unknown") { }
};

} // namespace velkani
