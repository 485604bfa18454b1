#pragma once

// The standard binary message codec of platform channels and its method-call
// and result envelopes. Values are written with one type byte each; sizes
// take one byte below 254, else 254 and two bytes, or 255 and four bytes, all
// little-endian; doubles and 4- and 8-byte typed lists are aligned to their
// element size from the start of the message.

#include "channels/encodable_value.h"

#include <optional>
#include <stdexcept>

namespace velkani::channels {

// Thrown on bytes that are not a well-formed message.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MethodCall {
    QString method;
    EncodableValue arguments;
};

// The answer to a method call.
struct MethodResult {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    EncodableValue value; // success
    QString errorCode; // error
    QString errorMessage; // error; may be empty
    EncodableValue details; // error

    static MethodResult success(EncodableValue value = {});
    static MethodResult error(QString code, QString message = {}, EncodableValue details = {});
    static MethodResult notImplemented();
    bool ok() const { return kind == Kind::Success; }
};

QByteArray encodeValue(const EncodableValue& value);
EncodableValue decodeValue(const QByteArray& bytes);

QByteArray encodeMethodCall(const MethodCall& call);
MethodCall decodeMethodCall(const QByteArray& bytes);

// A not-implemented result is the empty reply.
QByteArray encodeResult(const MethodResult& result);
MethodResult decodeResult(const QByteArray& bytes);

} // namespace velkani::channels
